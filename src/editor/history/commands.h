// The local history as the page uses it: the started service, the save listener that keeps every
// saved file, and the eight history commands. Before the start every command answers notImplemented.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/command_call.h"
#include "core/command_index.h"
#include "editor/documents/stores.h"
#include "editor/history/follower.h"
#include "editor/history/store.h"

namespace tarnwick::editor::history::commands {

// A thread's roots (of its development when it has one); empty for an unknown thread.
using ThreadRoots = std::function<std::vector<std::filesystem::path>(std::string_view thread_id)>;

// Every listed thread with its roots, in the registry's order.
using ThreadGroups = std::function<std::vector<FollowGroup>()>;

// The follows and reloads started on threads of their own: each goes in before it reads the threads,
// settings or documents the readers reach, and the exit shuts the door and waits for those inside, so
// none outlives what it reads.
class BackgroundWork {
public:
    // False once shut: the work is not done.
    bool enter();
    void leave();
    void shut_and_wait();

private:
    std::mutex lock_;
    std::condition_variable idle_;
    int inside_ = 0;
    bool shut_ = false;
};

struct HistoryService {
    std::shared_ptr<LocalHistory> history;
    documents::DocumentStores* stores = nullptr;
    ThreadRoots thread_roots;
    ThreadGroups thread_groups;
    std::unique_ptr<RootFollower> follower;
    // Each root's retention and exclusions; none: the defaults.
    RootSettingsReader root_settings;
    std::shared_ptr<BackgroundWork> background = std::make_shared<BackgroundWork>();
};

// Filled once, then never changed; read without a lock.
class EditorHistoryState {
public:
    std::shared_ptr<HistoryService> service() const { return slot_.load(); }
    // False when another start got there first.
    bool settle(std::shared_ptr<HistoryService> service);

private:
    std::atomic<std::shared_ptr<HistoryService>> slot_;
};

// The root of `roots` that holds `path`, the deepest first.
std::optional<std::filesystem::path> root_holding(const std::vector<std::filesystem::path>& roots,
                                                  const std::filesystem::path& path);

// Creates the history under `history_folder` and gives the stores its save listener; a second start
// does nothing.
// `disk_sync` also gets every followed root's changes; `root_settings` gives each root's retention
// and exclusions.
void start_local_history(EditorHistoryState& state, documents::DocumentStores& stores,
                         const std::filesystem::path& history_folder, ThreadRoots thread_roots,
                         HistoryClock now = system_clock_ms, ThreadGroups thread_groups = {},
                         documents::WatchListener disk_sync = {}, RootSettingsReader root_settings = {});

// On a thread of their own, the caller never waits; nothing before the start. A thread taken up
// has its roots' histories pruned first, by their settings.
void follow_thread(const EditorHistoryState& state, const std::string& thread_id);
void follow_threads(const EditorHistoryState& state);
// The settings changed: the followed roots' watches take their exclusions again (on a thread of
// their own).
void history_settings_changed(const EditorHistoryState& state);
// At exit: the follows under way are waited for, none starts after, and no root is followed any more
// (see RootFollower::stop).
void stop_local_history(const EditorHistoryState& state);
// A thread's roots pruned by their settings, then followed for it; on the caller's thread.
void start_thread_history(HistoryService& service, const std::string& thread_id);
// The synchronisation itself, on the caller's thread.
void history_follow_threads(HistoryService& service);

struct Context {
    EditorHistoryState& state;
    // The file a thread names, as the documents' commands confine it (links resolved, inside the root).
    std::function<Result<std::filesystem::path>(std::string_view thread_id, std::string_view root,
                                                std::string_view path)>
        confine;
};

void history_list(app::CommandCall call, Context& ctx);
void history_list_folder(app::CommandCall call, Context& ctx);
void history_list_dir(app::CommandCall call, Context& ctx);
void history_label(app::CommandCall call, Context& ctx);
void history_put_label(app::CommandCall call, Context& ctx);
void history_read(app::CommandCall call, Context& ctx);
void history_content(app::CommandCall call, Context& ctx);
void history_restore(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"history_list", app::CommandMode::asynchronous, &history_list},
    {"history_list_folder", app::CommandMode::asynchronous, &history_list_folder},
    {"history_list_dir", app::CommandMode::asynchronous, &history_list_dir},
    {"history_label", app::CommandMode::asynchronous, &history_label},
    {"history_put_label", app::CommandMode::asynchronous, &history_put_label},
    {"history_read", app::CommandMode::asynchronous, &history_read},
    {"history_content", app::CommandMode::asynchronous, &history_content},
    {"history_restore", app::CommandMode::asynchronous, &history_restore},
});

}  // namespace tarnwick::editor::history::commands
