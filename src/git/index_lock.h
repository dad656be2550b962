// A repository's index.lock that no live process holds any more (its git was killed): every later
// change fails on it until it goes. It is offered for removal, never removed silently, and only
// while nothing holds it: no process has it open, no git runs in that repository (a `git commit`
// waiting in its editor keeps the lock closed but still owns it), and no process names that git
// folder or its index in GIT_DIR / GIT_INDEX_FILE. A process whose /proc entries cannot be read
// (another user's) is not seen.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace tarnwick::git {

namespace fs = std::filesystem;

// A live process that holds a repository's index lock, or may.
struct LockHolder {
    pid_t pid = 0;
    // Its command line, arguments joined by spaces, cut to a few hundred bytes.
    std::string command;
};

struct IndexLock {
    fs::path lock;
    // Removable: no live process holds it.
    bool stale = false;
    // Why it is not stale; empty when it is.
    std::string reason;
    // The processes that hold it (the first few); empty when stale.
    std::vector<LockHolder> holders;
};
nlohmann::ordered_json to_json(const IndexLock& lock);

// The live processes other than this one that hold the lock of the git folder `git_dir` of the
// worktree `root`.
std::vector<LockHolder> index_lock_holders(const fs::path& git_dir, const fs::path& root);

// The index lock of the git folder `git_dir` of the worktree `root`; none when there is none.
std::optional<IndexLock> index_lock_of(const fs::path& git_dir, const fs::path& root);
// Removes the lock when nothing holds it, looked at again at that moment; gitError with why
// otherwise (also when there is none).
Result<void> remove_stale_index_lock(const fs::path& git_dir, const fs::path& root);

}  // namespace tarnwick::git
