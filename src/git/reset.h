// Bringing a thread's worktree back to its last commit: local changes reverted, untracked files
// swept (the agent's folder and the machine-local run configuration kept), and the engine's folder
// moved aside and deleted. A reset that stops half way says so; running it again finishes it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnwick::git {

namespace fs = std::filesystem;

// Names beginning so are engine folders a reset moved aside and has not deleted yet.
inline constexpr std::string_view retired_engine_prefix = ".drovik.reset-";

// git status --porcelain of the folder, line by line, without the lines of the agent's folder.
Result<std::vector<std::string>> measure_tree(const fs::path& folder);
// The reset proper, under repo_lock of the worktree's path text. worktreeResetIncomplete when git
// or a deletion fails or the tree is still dirty afterwards; worktreeResetLocked when the engine's
// folder cannot be moved aside.
Result<void> reset_worktree(const fs::path& worktree);
// ".drovik.reset-<pid>-<nanoseconds>".
std::string retired_engine_name();

}  // namespace tarnwick::git
