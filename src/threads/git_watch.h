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
#include "git/status.h"
#include "platform/watcher.h"
#include "threads/registry.h"

namespace tarnwick::threads {

namespace fs = std::filesystem;

// What the editor's index makes of a started watch (the assembly binds it): told the watched roots,
// it answers the handler of their change batches, or the error the watch then answers.
using IndexWatch = std::function<Result<platform::WatchHandler>(const std::vector<fs::path>& roots)>;

// The git watch that runs now, replaced by every git_watch.
class WatchedRoots {
public:
    // Bound once, before the first watch.
    void bind_index_watch(IndexWatch index_watch) { index_watch_ = std::move(index_watch); }
    // Stops the running watch and starts one over `roots`; on_change gets each root with a relevant
    // batch and whether it touched the governance model.
    Result<void> watch(const std::vector<fs::path>& roots,
                       std::function<void(const std::string& root, bool model)> on_change);
    bool watching(const fs::path& root);

private:
    IndexWatch index_watch_;
    std::mutex lock_;
    std::vector<std::unique_ptr<platform::FolderWatcher>> watchers_;
};

// The status of the worktree at `root`, with the branch its thread expects; a mismatch emits
// branch_drift to the windows (through `emit`, which answers a failure text).
Result<git::GitStatus> status_with_drift(
    const ThreadRegistry& threads, const std::string& root,
    const std::function<std::expected<void, std::string>(std::string_view name, std::string_view payload)>&
        emit);

}  // namespace tarnwick::threads
