// The editor's local history joined to the rest: its start, the thread roots it files versions
// under, and the version-control operations' envelope, which sees it through vcs::LocalHistory.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "app/state.h"
#include "editor/documents/disk_watch.h"
#include "editor/history/commands.h"
#include "vcs/local_history.h"
#include "windows/context.h"

namespace tarnwick::threads {
class ThreadRegistry;
}

namespace tarnwick::app {

struct App;

// The worktrees of the thread's roots; none for an unknown thread.
std::vector<std::filesystem::path> history_thread_roots(threads::ThreadRegistry& threads,
                                                        std::string_view thread_id);

// Every listed thread with its worktrees, in the registry's order, but those being deleted: what
// the history follows. A registry that cannot be listed gives none (logged).
std::vector<editor::history::FollowGroup> history_thread_groups(threads::ThreadRegistry& threads);

// The retention and the exclusions of the settings in force for the root (its project layer over the
// global one); each value that cannot be read keeps its default.
editor::history::RootHistorySettings history_settings_of(AppState& state, windows::Context& windows,
                                                         const std::filesystem::path& root);
// Whether a change of this settings key (empty: a whole layer) concerns the history.
bool history_settings_key(std::string_view key);

// The started history as the version-control layer sees it; none before the start.
std::shared_ptr<vcs::LocalHistory> vcs_local_history(
    const editor::history::commands::EditorHistoryState& state);

// The open documents of every thread holding a root follow a batch of its changes.
editor::documents::WatchListener documents_disk_sync(AppState& state);

// The start-up step: the history under the data folder's "history" folder.
void start_local_history_step(App& app);
// Right after it, started or not: every thread's roots followed.
void follow_threads_step(App& app);
// The workspace edits a kill cut off, made all old or all new again before a window can ask.
void recover_cut_edits_step(App& app);

}  // namespace tarnwick::app
