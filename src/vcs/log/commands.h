// The commands of the log and a commit's history: their rows of the version-control table.
#pragma once

#include <array>

#include "core/command_index.h"
#include "vcs/context.h"
#include "vcs/log/history_commands.h"

namespace tarnwick::vcs {

inline constexpr auto kLogCommands = std::to_array<app::CommandRow<Context>>({
    {"vcs_log", app::CommandMode::asynchronous, &vcs_log},
    {"vcs_commit", app::CommandMode::asynchronous, &vcs_commit},
    {"vcs_commit_files", app::CommandMode::asynchronous, &vcs_commit_files},
    {"vcs_commits_changes", app::CommandMode::asynchronous, &vcs_commits_changes},
    {"vcs_diff_revisions", app::CommandMode::asynchronous, &vcs_diff_revisions},
    {"vcs_diff_with_worktree", app::CommandMode::asynchronous, &vcs_diff_with_worktree},
    {"vcs_merge_base", app::CommandMode::asynchronous, &vcs_merge_base},
    {"vcs_undo_commit", app::CommandMode::asynchronous, &vcs_undo_commit},
});

}  // namespace tarnwick::vcs
