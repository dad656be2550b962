// A repository's index.lock left behind when the program and its git died together: every later
// change fails on it until it goes. It is offered for removal, never removed silently, and only
// when no git of ours runs in that repository and the lock is older than this program's start.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"

namespace tarnwick::git {

namespace fs = std::filesystem;

struct IndexLock {
    fs::path lock;
    // Removable: no git of ours runs in the repository and the lock is older than our start.
    bool stale = false;
    // Why it is not stale; empty when it is.
    std::string reason;
};
nlohmann::ordered_json to_json(const IndexLock& lock);

// When this process started.
std::chrono::system_clock::time_point program_start();
// Whether a git child of this process runs in `root` (its working folder, or its -C folder).
bool git_of_ours_running_in(const fs::path& root);

// The index lock of the git folder `git_dir` of the worktree `root`; none when there is none.
std::optional<IndexLock> index_lock_of(const fs::path& git_dir, const fs::path& root);
// Removes the lock when it is stale; gitError with why otherwise (also when there is none).
Result<void> remove_stale_index_lock(const fs::path& git_dir, const fs::path& root);

}  // namespace tarnwick::git
