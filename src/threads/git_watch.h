// The git view's side of a thread's worktrees: `git_status` with the branch-drift check, and
// `git_watch`, one file watch over the roots the front end shows.
#pragma once

#include <cstdint>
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
#include "platform/watcher.h"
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
    // Starts a watch over the roots that exist and then stops the one running, so no change falls
    // between them. A missing root is left out and named in the answer (gitError "could not watch
    // <root>: it does not exist"); the others stay watched. Of calls that overlap, the one asked last
    // stands, whichever starts its watch first.
    Result<void> watch(const std::vector<fs::path>& roots, StatusChanged on_change);
    // The roots the running watch covers.
    std::vector<fs::path> watched() const;

    // A thread's worktree whose status was asked is followed by a watch of its own, editor or not,
    // and by one of its git folders (a linked worktree's own, in its repository's `worktrees/`, and
    // the common one's refs), so the counts a window shows for its threads move with the files and
    // with every commit, checkout or reset, made here or outside: `changed` gets the root as
    // `git_status` was asked for it. A root of no thread is never followed; the roots of threads
    // that are gone stop being followed at the next call; past kMaxFollowed the oldest goes.
    void follow_status(const ThreadRegistry& threads, const std::string& root,
                       std::function<void(const std::string& root)> changed);
    // The roots followed now, oldest first.
    std::vector<std::string> followed() const;
    // Stops every watch for good, waiting for a handler under way: at exit, before the state the
    // handlers feed (documents, index, history, windows) goes. Later calls start none.
    void stop();

    static constexpr std::size_t kMaxFollowed = 64;

private:
    bool is_stopped() const;

    StartWatch start_;
    mutable std::mutex lock_;
    std::shared_ptr<void> running_;
    std::vector<fs::path> roots_;
    std::uint64_t asked_ = 0;   // tickets of watch calls, in the order they came; under lock_
    std::uint64_t stored_ = 0;  // the ticket of the call whose watch runs (or last failed)
    struct Followed {
        std::string root;
        std::unique_ptr<platform::FolderWatcher> watcher;
        // Its index, HEAD and the refs they follow: a commit, checkout or reset changes the count
        // without a file of the worktree changing. None where the git folders could not be read.
        std::unique_ptr<platform::FolderWatcher> git;
    };
    mutable std::mutex follow_lock_;
    std::vector<Followed> followed_;
    bool stopped_ = false;  // under both locks
};

// The status of the worktree at `root`, with the branch its thread expects; a mismatch emits
// branch_drift to the windows (through `emit`, which answers a failure text).
Result<git::GitStatus> status_with_drift(const ThreadRegistry& threads, const std::string& root,
                                         const app::events::EmitEvent& emit);

}  // namespace tarnwick::threads
