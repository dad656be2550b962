#include "threads/git_watch.h"

#include <algorithm>

#include "core/error_log.h"
#include "core/wire.h"

namespace tarnwick::threads {

Result<void> WatchedRoots::watch(const std::vector<fs::path>& roots,
                                 std::function<void(const std::string& root, bool model)> on_change) {
    std::lock_guard guard(lock_);
    watchers_.clear();
    // The index's handler comes once the watchers run; batches before it are not the index's.
    struct IndexRelay {
        std::mutex lock;
        platform::WatchHandler handler;
    };
    auto relay = std::make_shared<IndexRelay>();
    std::vector<std::unique_ptr<platform::FolderWatcher>> started;
    for (const auto& root : roots) {
        std::string text = root.string();
        auto handler = [text, on_change, relay](const platform::WatchBatch& batch) {
            if (auto model = git::event_touches_governance_model(batch.root, batch.paths))
                on_change(text, *model);
            platform::WatchHandler to_index;
            {
                std::lock_guard held(relay->lock);
                to_index = relay->handler;
            }
            if (to_index) to_index(batch);
        };
        // Below .git only its own files (index, HEAD) matter; its folders are left unwatched.
        platform::WatchScope scope{true, [](const fs::path& relative) {
                                       auto it = relative.begin();
                                       return it != relative.end() && *it == ".git" &&
                                              std::next(it) != relative.end();
                                   }};
        auto watcher = platform::FolderWatcher::start(root, handler, {}, scope);
        if (!watcher) return std::unexpected(errors::git_error(watcher.error()));
        started.push_back(std::move(*watcher));
    }
    watchers_ = std::move(started);
    if (index_watch_) {
        auto to_index = index_watch_(roots);
        if (!to_index) return std::unexpected(to_index.error());
        std::lock_guard held(relay->lock);
        relay->handler = std::move(*to_index);
    }
    return {};
}

bool WatchedRoots::watching(const fs::path& root) {
    std::lock_guard guard(lock_);
    return std::ranges::any_of(watchers_, [&](const auto& w) { return w->folder() == root; });
}

Result<git::GitStatus> status_with_drift(
    const ThreadRegistry& threads, const std::string& root,
    const std::function<std::expected<void, std::string>(std::string_view name, std::string_view payload)>&
        emit) {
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
        drift["root"] = root;
        drift["expected"] = expected;
        drift["actual"] = status->branch;
        if (auto sent = emit("branch_drift", app::to_wire(drift)); !sent)
            app::log_error("[ipc] branch_drift could not be emitted: " + sent.error());
    }
    return status;
}

}  // namespace tarnwick::threads
