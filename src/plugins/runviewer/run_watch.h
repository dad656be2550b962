// What run-viewer plugins are told of the engine runs while they happen: the hub keeps one mailbox of
// pending changes per subscribed plugin and delivers them on that plugin's own thread (the first batch
// 700 ms after the first change, then at most one a second); the watcher thread "plugin-drovik-watch"
// follows the registry's live engine runs and turns their dossier folders' changes into changes. A
// dossier under a watch is looked at when the watch reports; runs without one are scanned on a timer.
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
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/error.h"
#include "runs/registry.h"

namespace tarnwick::plugins::runviewer {

namespace fs = std::filesystem;

struct RunFile {
    std::string name;
    std::uint64_t size = 0;
    bool operator==(const RunFile&) const = default;
};
struct RunBorn {
    std::uint64_t ordinal = 0;
    bool operator==(const RunBorn&) const = default;
};
struct RunGrew {
    std::uint64_t ordinal = 0;
    std::vector<RunFile> files;
    bool operator==(const RunGrew&) const = default;
};
struct RunFinished {
    std::uint64_t ordinal = 0;
    std::optional<std::string> exit;
    bool operator==(const RunFinished&) const = default;
};
using RunChange = std::variant<RunBorn, RunGrew, RunFinished>;

// The code in decimal; none for a run that ended without one.
std::optional<std::string> exit_code_text(std::optional<std::int32_t> code);

// How the application lets the run viewers see its runs, projects and windows.
struct RunsSource {
    std::shared_ptr<runs::RunRegistry> registry;
    // The project a window shows (none without one), or why it is unknown.
    std::function<Result<std::optional<std::string>>(const std::string& window)> window_project;
    std::function<std::vector<std::string>()> list_projects;
    // Thread id -> thread name of a project's threads, or why they are unread.
    std::function<Result<std::map<std::string, std::string>>(const std::string& project)> project_threads;
};

// One file below a dossier folder: its name relative to the folder with "/" between components.
struct DossierFile {
    std::string name;
    fs::path path;
    std::uint64_t size = 0;
    std::optional<fs::file_time_type> modified;
};

// The run's folder (the bound one, else the newest under .drovik/runs) when it lies beneath the root
// through plain folders, none of them a symbolic link; else none.
std::optional<fs::path> resolve_run_dossier_dir(const fs::path& root,
                                                const std::optional<runs::DossierBinding>& binding);
// Every file below the folder, links skipped and never followed, sorted by name.
Result<std::vector<DossierFile>> list_dossier_files(const fs::path& folder);

// Answers whether to go on.
using RunChangeSink = std::function<bool(const std::vector<RunChange>& changes)>;

struct RunMailbox {
    std::mutex lock;
    std::condition_variable wake;
    std::optional<std::chrono::steady_clock::time_point> pending_since;
    std::set<std::uint64_t> born;
    std::map<std::uint64_t, std::map<std::string, std::uint64_t>> grew;
    std::map<std::uint64_t, std::optional<std::string>> finished;
    bool closed = false;
};

struct DeliveryTiming {
    std::chrono::milliseconds first{700};
    std::chrono::milliseconds between{1000};
    // Above this many pending items the files of a run travel in one change.
    std::size_t group_above = 1000;
};

struct WatchTiming {
    std::chrono::milliseconds listing{1000};
    std::chrono::milliseconds scan{250};
    std::chrono::milliseconds dirty_scan{100};
};

// The body of a plugin's delivery thread: ends once the mailbox is closed or the sink answers stop.
void deliver_run_changes(RunMailbox& mailbox, const RunChangeSink& sink, const DeliveryTiming& timing = {});

struct ShownView {
    std::string plugin_id;
    std::string window;
};

class RunHub : public std::enable_shared_from_this<RunHub> {
public:
    static std::shared_ptr<RunHub> create(DeliveryTiming delivery = {}, WatchTiming watch = {});
    ~RunHub();
    RunHub(const RunHub&) = delete;
    RunHub& operator=(const RunHub&) = delete;

    // A new mailbox and delivery thread ("plugin-drovik-" and the id) for the plugin, closing an
    // earlier one; the watcher starts when a source is attached. A sink answering stop unsubscribes.
    void subscribe(const std::string& plugin_id, RunChangeSink sink);
    // Closes the plugin's mailbox; the last one gone stops the watcher and drops every watch.
    void remove_run_viewer_plugin(const std::string& plugin_id);
    // Stores the source (replacing an earlier one), makes the hub the registry's listener (false when
    // the registry has another) and starts the watcher when a plugin is subscribed and none runs.
    bool attach_runs_source(RunsSource source);
    std::optional<RunsSource> runs_source() const;

    void publish(const std::vector<RunChange>& changes);

    // Records the view; false when it was recorded already (its plugin was told before).
    bool notify_view_shown(const std::string& view_id, ShownView view);
    void notify_view_hidden(const std::string& view_id);
    // A window went: its views with it.
    void forget_window_views(const std::string& window);
    std::optional<ShownView> shown_view(const std::string& view_id) const;
    // For a caller that holds the lock across its look-up and what it does with the view.
    std::mutex& shown_views_lock() const { return shown_lock_; }
    std::optional<ShownView> shown_view_locked(const std::string& view_id) const;

    bool watcher_running() const;
    std::size_t live_watches() const { return live_watches_->load(); }

    struct Channel;

private:
    RunHub(DeliveryTiming delivery, WatchTiming watch);
    struct Subscription {
        std::shared_ptr<RunMailbox> mailbox;
        std::thread thread;
    };
    struct Watcher {
        std::shared_ptr<Channel> channel;
        std::thread thread;
        // Set when the thread ended by an exception.
        std::shared_ptr<std::atomic<bool>> panicked;
    };
    class Listener;
    void start_watcher_locked();  // under lock_
    static void join_run_watch_thread(Watcher watcher);
    static void end_subscription(Subscription subscription);

    const DeliveryTiming delivery_;
    const WatchTiming watch_;
    mutable std::mutex lock_;
    std::map<std::string, Subscription> subscriptions_;
    std::optional<Watcher> watcher_;
    mutable std::mutex source_lock_;
    std::optional<RunsSource> source_;
    mutable std::mutex shown_lock_;
    std::map<std::string, ShownView> shown_;
    std::shared_ptr<std::atomic<std::size_t>> live_watches_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace tarnwick::plugins::runviewer
