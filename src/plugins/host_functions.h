// The workbench's functions a plugin may call, each under the permission its manifest must declare:
// log, commands, notifications, the project and the editor, languages, the private store, the
// granted folder, window captures, questions, status lines and settings. They run on the thread
// calling into the plugin, under its instance lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "code_languages/registry.h"
#include "core/error.h"
#include "plugins/observe_hub.h"
#include "plugins/pending_questions.h"
#include "plugins/runtime.h"
#include "wasm/engine.h"

namespace tarnwick::plugins {

namespace fs = std::filesystem;

inline constexpr std::size_t kCommandTitleMaxBytes = 256;
inline constexpr std::size_t kNotificationBodyMaxBytes = 16'384;
inline constexpr std::size_t kPluginTextMaxBytes = 1'048'576;
inline constexpr std::size_t kPluginCommandsMax = 256;
inline constexpr std::size_t kStatusLineMaxChars = 200;
// What one plugin may write to the log in an hour; the lines past it are dropped and counted.
inline constexpr std::size_t kPluginLogBytesPerWindow = 2'097'152;
inline constexpr std::size_t kPluginLogLinesPerWindow = 1'000;
inline constexpr std::chrono::minutes kPluginLogWindow{60};
// How often, at most, one line tells how many were dropped.
inline constexpr std::chrono::minutes kPluginLogCountEvery{1};

// The image of a window by its label, or why there is none (the shell's refusal, its text the one a
// plugin is answered with).
using WindowCapture = std::function<Result<std::string>(const std::string& label)>;

using CaptureReply = std::function<void(Result<std::string>)>;
// A capture service over a window shell's asynchronous one: waits up to `wait` for the picture;
// "window closed" when the reply can no longer come (it was dropped unanswered), "the window did not
// answer the capture in time" once the wait is over.
WindowCapture waiting_window_capture(std::function<void(const std::string& label, CaptureReply reply)> ask,
                                     std::chrono::milliseconds wait = std::chrono::seconds(10));

// What every plugin's functions share: the window numbers, the capture service and counter, the
// status lines, the open questions and the usage events.
class ObserveHub {
public:
    explicit ObserveHub(std::chrono::milliseconds capture_interval = std::chrono::seconds(10),
                        std::shared_ptr<UsageHub> usage = UsageHub::create())
        : capture_interval_(capture_interval), usage_(std::move(usage)) {}

    // The usage events observers receive.
    UsageHub& usage() const { return *usage_; }
    const std::shared_ptr<UsageHub>& usage_hub() const { return usage_; }

    std::chrono::milliseconds capture_interval() const { return capture_interval_; }
    // Window n (from 1) of the table; none for 0 or past its end.
    void set_window_labels(std::vector<std::string> labels);
    std::optional<std::string> window_label_by_number(std::uint32_t number) const;
    // The window's number: its place in the table from 1, the label appended when new.
    std::uint32_t register_window(const std::string& label);
    void set_capture_service(WindowCapture capture);
    WindowCapture capture_service() const;
    std::uint64_t next_capture_number() { return ++captures_; }
    // The window a question goes to; none sends it to every window.
    void set_current_window_source(std::function<std::optional<std::string>()> source);
    std::optional<std::string> current_window() const;

    void set_status_line(const std::string& plugin_id, std::string text);
    std::optional<std::string> status_line(std::string_view plugin_id) const;
    void forget_status_line(std::string_view plugin_id);
    PendingPluginQuestions& questions() { return questions_; }

private:
    const std::chrono::milliseconds capture_interval_;
    const std::shared_ptr<UsageHub> usage_;
    mutable std::mutex mutex_;
    std::vector<std::string> window_labels_;
    WindowCapture capture_;
    std::function<std::optional<std::string>()> current_window_;
    std::map<std::string, std::string, std::less<>> status_lines_;
    std::atomic<std::uint64_t> captures_{0};
    PendingPluginQuestions questions_;
};

// One plugin's allowance of log lines: kPluginLogBytesPerWindow and kPluginLogLinesPerWindow in
// each kPluginLogWindow from its first line. A dropped line costs nothing but its count.
class PluginLogBudget {
public:
    using Clock = std::chrono::steady_clock;
    // Whether a line of `bytes` may be written at `now`; one that may not is counted as dropped.
    bool take(std::size_t bytes, Clock::time_point now);
    // The lines dropped and not told yet, when there are some and none was told in the last
    // kPluginLogCountEvery; the count starts again.
    std::optional<std::uint64_t> take_dropped(Clock::time_point now);

private:
    std::mutex mutex_;
    std::optional<Clock::time_point> window_;
    std::size_t bytes_ = 0;
    std::size_t lines_ = 0;
    std::uint64_t dropped_ = 0;
    std::optional<Clock::time_point> told_;
};

// "plugin <id>: <n> log lines dropped (over <bytes> bytes or <lines> lines an hour)"
std::string dropped_log_lines_text(std::string_view plugin_id, std::uint64_t dropped);

// Set by the caller around each call into the plugin; empty outside a call.
struct PluginCallContext {
    std::optional<std::string> window;
    std::optional<fs::path> project_root;
    // The editor's current text of a file (canonical path), saved or not; none when it is not open.
    std::function<std::optional<std::string>(const fs::path&)> open_document;
};

// One plugin's state for its functions while it runs.
struct PluginHostState {
    std::mutex mutex;
    PluginCallContext call;
    bool contributions_changed = false;
    // The ids of the themes the current call registered, in call order.
    std::vector<std::string> registered_themes;
    std::mutex capture_mutex;
    std::optional<std::chrono::steady_clock::time_point> last_capture;
    // Kept for the plugin's id across its activations, so a restart does not refill it.
    PluginLogBudget log;
};

struct PluginHostSources {
    PluginUiSink events;
    std::function<void(std::string_view)> log;
    // The active file of a window (none without a window or a file).
    std::function<std::optional<std::string>(const std::optional<std::string>& window)> active_file;
    // The value of the plugin's first setting of type folder, when set and not empty.
    std::function<std::optional<fs::path>(const PluginEntry&)> granted_folder;
    // The current value of one of the plugin's settings: none when it declares no such setting or
    // has neither a stored value nor a default.
    std::function<std::optional<nlohmann::json>(const PluginEntry&, std::string_view key)> setting_value;
    std::shared_ptr<ObserveHub> hub = std::make_shared<ObserveHub>();
};

// {"type":"pluginStatusLine","pluginId":…,"text":…}; an empty text takes the line away.
PluginUiEventJson status_line_event(std::string_view plugin_id, std::string_view text);

// "permission denied: add \"<name>\" to `permissions` in plugin.toml"
std::string permission_refusal(Permission permission);
// The longest prefix of at most `max_bytes` that ends on a character boundary.
std::string_view cut_utf8(std::string_view text, std::size_t max_bytes);

// The languages the running plugins registered or declared, in the plugins' order: the editor's
// provider of plugin definitions.
editor::languages::LanguageProvider plugin_language_provider(std::weak_ptr<const PluginRuntime> runtime);

class PluginHost {
public:
    explicit PluginHost(PluginHostSources sources);

    const std::shared_ptr<ObserveHub>& hub() const { return sources_->hub; }
    // The functions of one plugin, for PluginRuntimeOptions::host_functions.
    wasm::HostFunctions functions_for(const std::shared_ptr<PluginEntry>& entry);
    std::shared_ptr<PluginHostState> state_of(std::string_view plugin_id);

    // Holds the call context for the scope of one call into the plugin.
    class CallScope {
    public:
        CallScope(PluginHost& host, std::string_view plugin_id, PluginCallContext context);
        ~CallScope();
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        std::shared_ptr<PluginHostState> state_;
    };
    // Whether the last call changed commands or languages; the flag is cleared.
    bool take_contributions_changed(std::string_view plugin_id);
    // The ids of the themes the last call registered; the list is emptied.
    std::vector<std::string> take_registered_themes(std::string_view plugin_id);

private:
    std::shared_ptr<const PluginHostSources> sources_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<PluginHostState>, std::less<>> states_;
};

}  // namespace tarnwick::plugins
