// The thread views' read-only git commands: blame of a thread's file, the diff of one file or one
// commit, and a file at HEAD or at a conflict stage.
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "threads/context.h"

namespace tarnwick::threads {

// {root, path}: BlameRange[]; refused outside the open threads' roots.
void git_blame(app::CommandCall call, Context& ctx);
// {root, path, staged}: DiffView.
void git_diff_file(app::CommandCall call, Context& ctx);
// {root, sha}: DiffView.
void git_commit_diff(app::CommandCall call, Context& ctx);
// {root, path, rev}: FileView.
void git_file_at(app::CommandCall call, Context& ctx);

inline constexpr auto kGitViewCommands = std::to_array<app::CommandRow<Context>>({
    {"git_blame", app::CommandMode::asynchronous, &git_blame},
    {"git_diff_file", app::CommandMode::asynchronous, &git_diff_file},
    {"git_commit_diff", app::CommandMode::asynchronous, &git_commit_diff},
    {"git_file_at", app::CommandMode::asynchronous, &git_file_at},
});

}  // namespace tarnwick::threads
