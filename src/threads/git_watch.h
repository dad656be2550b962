// The git view's side of a thread's worktrees: `git_status` with the branch-drift check, and
// `git_watch`, one file watch over the roots the front end shows.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/events.h"
#include "git/status.h"
#include "threads/registry.h"

namespace tarnwick::threads {

namespace fs = std::filesystem;

// Each root with a batch that matters to its status, and whether it touched the governance model.
using StatusChanged = std::function<void(const std::string& root, bool model)>;
// Starts one watch over the roots (all of which exist); what it answers keeps it running. The
// assembly binds it: the watch also feeds the open documents and the editor index.
using StartWatch =
    std::function<Result<std::shared_ptr<void>>(const std::vector<fs::path>& roots, StatusChanged on_change)>;

// The git watch that runs now, replaced by every git_watch.
class WatchedRoots {
public:
    // Bound once, before the first watch.
    void bind_watch(StartWatch start) { start_ = std::move(start); }
    // Stops the running watch and starts one over the roots that exist. A missing root is left out
    // and named in the answer (gitError "could not watch <root>: it does not exist"); the others
    // stay watched.
    Result<void> watch(const std::vector<fs::path>& roots, StatusChanged on_change);
    // The roots the running watch covers.
    std::vector<fs::path> watched() const;

private:
    StartWatch start_;
    mutable std::mutex lock_;
    std::shared_ptr<void> running_;
    std::vector<fs::path> roots_;
};

// The status of the worktree at `root`, with the branch its thread expects; a mismatch emits
// branch_drift to the windows (through `emit`, which answers a failure text).
Result<git::GitStatus> status_with_drift(const ThreadRegistry& threads, const std::string& root,
                                         const app::events::EmitEvent& emit);

}  // namespace tarnwick::threads
