#include "threads/git_watch.h"

#include <algorithm>

#include "core/error_log.h"
#include "core/path_text.h"
#include "core/wire.h"

namespace tarnwick::threads {

Result<void> WatchedRoots::watch(const std::vector<fs::path>& roots, StatusChanged on_change) {
    // The old watch is gone even when the new one fails to start.
    std::shared_ptr<void> stopped;
    {
        std::lock_guard guard(lock_);
        stopped = std::move(running_);
        roots_.clear();
    }
    stopped.reset();
    if (!start_) return std::unexpected(errors::not_implemented("the git watch"));
    std::vector<fs::path> present;
    std::string missing;
    for (const auto& root : roots) {
        std::error_code ec;
        if (fs::is_directory(root, ec)) {
            present.push_back(root);
        } else {
            missing += (missing.empty() ? "" : ", ") + root.string();
        }
    }
    auto started = start_(present, std::move(on_change));
    if (!started) return std::unexpected(started.error());
    {
        std::lock_guard guard(lock_);
        running_ = std::move(*started);
        roots_ = std::move(present);
    }
    if (!missing.empty())
        return std::unexpected(errors::git_error("could not watch " + missing + ": it does not exist"));
    return {};
}

std::vector<fs::path> WatchedRoots::watched() const {
    std::lock_guard guard(lock_);
    return roots_;
}

Result<git::GitStatus> status_with_drift(const ThreadRegistry& threads, const std::string& root,
                                         const app::events::EmitEvent& emit) {
    auto all = threads.list_threads();
    if (!all) return std::unexpected(all.error());
    std::string expected;
    for (const auto& thread : *all) {
        if (std::ranges::any_of(thread.roots, [&](const auto& r) { return r.worktree == root; })) {
            expected = thread_branch(thread);
            break;
        }
    }
    auto status = git::read_git_status(fs::path(root), expected);
    if (!status) return status;
    if (!expected.empty() && expected != status->branch) {
        nlohmann::ordered_json drift;
        drift["root"] = app::path_to_text(root);
        drift["expected"] = expected;
        drift["actual"] = status->branch;
        if (auto sent = emit("branch_drift", app::to_wire(drift)); !sent)
            app::log_error("[ipc] branch_drift could not be emitted: " + sent.error());
    }
    return status;
}

}  // namespace tarnwick::threads
