// Usage observation: the events observer plugins receive, checked and stamped (sequence number,
// times, window number, a salted key instead of the project's path), held in one bounded queue per
// observing plugin and handed to its `on-events` in batches on a delivery thread of its own. While
// no observer listens, publishing costs one atomic read and the page is told to send nothing.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/workbench_usage.h"
#include "plugins/runtime.h"
#include "plugins/usage_events.h"
#include "wasm/plugin_world.h"

namespace tarnwick::plugins {

namespace fs = std::filesystem;

class ObserveHub;
class PluginHost;

inline constexpr std::size_t kUsageEventMaxBytes = 512;
inline constexpr std::size_t kUsageIdMaxBytes = 128;

struct ObserveLimits {
    std::size_t queue_limit = 1000;
    std::size_t batch_max = 200;  // a dropped notice included
    std::chrono::milliseconds flush_after{2000};
    std::chrono::milliseconds wake_min{1000};
    std::chrono::milliseconds wake_max{600'000};
};

// The clocks the hub reads; tests move them by hand and then call `UsageHub::clock_moved`.
struct ObserveClock {
    std::function<std::chrono::steady_clock::time_point()> steady = [] {
        return std::chrono::steady_clock::now();
    };
    std::function<std::chrono::system_clock::time_point()> wall = [] {
        return std::chrono::system_clock::now();
    };
};

// The envelope of one event.
struct UsageContext {
    std::optional<std::string> project;
    std::uint64_t seq = 0;
    std::uint64_t t = 0;
    std::uint64_t mono = 0;
    std::uint32_t window = 0;
};

struct UsageEventRejection {
    std::string kind;
    std::string reason;
};
inline constexpr std::string_view kUsageBadId = "an id is outside [A-Za-z0-9._:/-]{1,128}";
inline constexpr std::string_view kUsageTooLarge = "the event is larger than 512 bytes";

std::string_view usage_kind_name(const UsageEventSource& source);
// The event with its kind's fields, or why it is refused: an id outside the pattern, or a JSON form
// over 512 bytes.
Expected<wasm::UsageEvent, UsageEventRejection> build_usage_event(const UsageEventSource& source,
                                                                  const UsageContext& context);
// The texts of refused events a hub keeps: the first 1000; later ones are only logged.
inline constexpr std::size_t kUsageProblemsKept = 1000;
class UsageProblems {
public:
    void keep(std::string text);
    std::vector<std::string> list() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

// The same, a refusal logged ("[observe] usage event <kind> discarded: <reason>"), kept in
// `problems` when given, and none.
std::optional<wasm::UsageEvent> build_checked_usage_event(const UsageEventSource& source,
                                                          const UsageContext& context,
                                                          UsageProblems* problems = nullptr);
// Compact, members in byte order of their keys; "ms", "exit", "count" and "option" as numbers when
// their text is a 64-bit integer. Only measured, never sent.
std::string usage_event_json(const wasm::UsageEvent& event);

using ProjectSalt = std::array<std::uint8_t, 16>;
// 16 lower-case hex digits of SHA-256 over the canonical path's text and the salt; a path that does
// not resolve is taken in its absolute form, invalid UTF-8 replaced.
std::string project_key(const ProjectSalt& salt, const fs::path& root);

// "excluded-projects": a JSON array of non-empty texts without NUL.
Result<std::vector<std::string>> excluded_projects_from_value(const nlohmann::json& value);

// The plugin's `on-events` for one batch (handed over); stop ends the subscription.
using UsageDeliver = std::function<Delivery(std::vector<wasm::UsageEvent>)>;

struct DroppedNotice {
    UsageContext first;
    std::uint64_t count = 0;
};

struct UsageSubscriber {
    std::string plugin_id;
    // An observer of usage; one that only asks the user gets the answers to its own questions.
    bool active = true;

    std::mutex mutex;
    std::deque<std::pair<std::shared_ptr<const wasm::UsageEvent>, std::chrono::steady_clock::time_point>>
        queue;
    std::optional<DroppedNotice> dropped;
    std::optional<std::chrono::steady_clock::time_point> wake_at;
    std::set<std::string, std::less<>> excluded;
    bool closed = false;
    bool flush_requested = false;
    std::condition_variable work;
    std::condition_variable delivered;

    std::mutex thread_mutex;
    std::thread thread;
};

// The usage side of the observe hub: one per plugin host.
class UsageHub : public app::usage::UsageObservers, public std::enable_shared_from_this<UsageHub> {
public:
    static std::shared_ptr<UsageHub> create(ObserveClock clock = {}, ObserveLimits limits = {});
    ~UsageHub() override;
    UsageHub(const UsageHub&) = delete;
    UsageHub& operator=(const UsageHub&) = delete;

    // Where `usageListening` goes.
    void set_ui_sink(PluginUiSink sink);
    bool listening() const { return listening_.load(std::memory_order_acquire); }
    bool usage_listening() const override { return listening(); }
    const ObserveLimits& limits() const { return limits_; }
    const ProjectSalt& salt() const { return salt_; }
    std::uint64_t elapsed_ms() const;

    UsageContext stamp_usage_context(std::uint32_t window, const std::optional<fs::path>& project);
    // To every subscriber not excluding the event's project; nothing at all while nobody listens.
    void publish_usage_event(const UsageEventSource& source, std::uint32_t window,
                             const std::optional<fs::path>& project);
    // What the areas below the plugins tell through the process-wide slot.
    void publish_workbench_usage(const app::usage::WorkbenchUsage& usage) override;
    // To the plugin's own subscription alone, active or not, listening or not (its questions'
    // answers); false when it has none open.
    bool enqueue_for_plugin(std::string_view plugin_id, const UsageEventSource& source);

    // Replaces an earlier subscription of the plugin (its thread ended first). An inactive one gets
    // only what `enqueue_for_plugin` hands it and does not count as listening.
    void subscribe_usage(const std::string& plugin_id, UsageDeliver deliver, bool active = true);
    void close_subscriber(const std::shared_ptr<UsageSubscriber>& subscriber);
    // Closes the plugin's subscription, if any.
    void close_plugin(std::string_view plugin_id);
    void close_all_subscribers();
    // Delivers what is queued, waiting at most `budget` for all subscribers together.
    void flush_usage_queues(std::chrono::milliseconds budget);
    void set_excluded_projects(std::string_view plugin_id, const std::vector<std::string>& roots);
    void refresh_listening();
    // Tells one newcomer the current state, in order with the announcements of its changes.
    void tell_listening(const std::function<void(bool listening)>& tell);

    bool subscribed(std::string_view plugin_id) const;
    // The refused events' texts kept so far.
    std::vector<std::string> problems() const { return problems_.list(); }
    // Wakes the delivery threads to read the clock again.
    void clock_moved();

private:
    UsageHub(ObserveClock clock, ObserveLimits limits);
    static void run_usage_delivery(std::shared_ptr<UsageSubscriber> subscriber, std::weak_ptr<UsageHub> hub,
                                   UsageDeliver deliver);
    std::vector<std::shared_ptr<UsageSubscriber>> snapshot() const;

    const ObserveClock clock_;
    const ObserveLimits limits_;
    const std::chrono::steady_clock::time_point started_;
    ProjectSalt salt_{};
    std::atomic<std::uint64_t> next_seq_{0};
    std::atomic<bool> listening_{false};
    UsageProblems problems_;

    mutable std::mutex map_mutex_;
    std::map<std::string, std::shared_ptr<UsageSubscriber>, std::less<>> subscribers_;
    std::mutex sink_mutex_;  // also keeps the listening announcements in order
    PluginUiSink ui_sink_;
};

// {"type":"usageListening","listening":…}
PluginUiEventJson usage_listening_event(bool listening);

// The page's batch (`usage_emit`): dropped unread while nobody listens, else its first 50 readable
// events published with the window and its project.
void observe_usage_events(ObserveHub& hub, const std::string& window, const std::optional<fs::path>& project,
                          const nlohmann::json& events);
// Ends the plugin's observation and forgets its open question.
void drop_plugin_observation(ObserveHub& hub, std::string_view plugin_id);
// An uninstalled plugin: its observation dropped and its status line forgotten.
void forget_observe_plugin(ObserveHub& hub, std::string_view plugin_id);

// The answer to a plugin's open question, as "question.answered" (with the option) or
// "question.dismissed" (without), queued for the plugin's own subscription when it has one.
enum class QuestionDelivery { handled, unknown, invalid_option };
QuestionDelivery deliver_question_event(ObserveHub& hub, std::string_view plugin_id,
                                        std::string_view question_id, std::optional<std::uint32_t> option);
// Queued events reach their plugins (2 s at most), then every subscription ends.
void shutdown_observation(ObserveHub& hub);

// Chains onto the runtime's hooks: a plugin holding "observe-usage" or "ask-user" is subscribed
// once its code runs (active with "observe-usage"), with the exclusions `stored_exclusions` gives,
// and dropped once its code stops, its status line leaving the page; an uninstalled one is
// forgotten. `after_call` runs after each delivery (what the call changed is told).
void link_usage_observers(
    PluginRuntimeOptions& options, std::weak_ptr<PluginHost> host,
    std::function<std::optional<nlohmann::json>(std::string_view plugin_id)> stored_exclusions,
    std::function<void(const std::string& plugin_id)> after_call = {});

}  // namespace tarnwick::plugins
