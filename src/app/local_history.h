// The editor's local history joined to the rest: its start, the thread roots it files versions
// under, and the version-control operations' envelope, which sees it through vcs::LocalHistory.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "editor/history/commands.h"
#include "vcs/local_history.h"

namespace tarnwick::threads {
class ThreadRegistry;
}

namespace tarnwick::app {

struct App;

// The worktrees of the thread's roots; none for an unknown thread.
std::vector<std::filesystem::path> history_thread_roots(threads::ThreadRegistry& threads,
                                                        std::string_view thread_id);

// The started history as the version-control layer sees it; none before the start.
std::shared_ptr<vcs::LocalHistory> vcs_local_history(const editor::history::commands::EditorHistoryState& state);

// The start-up step: the history under the data folder's "history" folder.
void start_local_history_step(App& app);
// Right after it, started or not: every thread's roots followed.
void follow_threads_step(App& app);

}  // namespace tarnwick::app
