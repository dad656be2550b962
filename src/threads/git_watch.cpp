#include "threads/git_watch.h"

#include <algorithm>

#include "core/error_log.h"
#include "core/path_text.h"
#include "core/wire.h"
#include "git/queries.h"

namespace tarnwick::threads {

Result<void> WatchedRoots::watch(const std::vector<fs::path>& roots, StatusChanged on_change) {
    std::uint64_t ticket = 0;
    {
        std::lock_guard guard(lock_);
        ticket = ++asked_;
    }
    if (!start_) return std::unexpected(errors::not_implemented("the git watch"));
    if (is_stopped()) return std::unexpected(errors::not_implemented("the git watch after exit"));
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
    // The old watch runs until the new one has begun: a change in between reaches one of them.
    auto started = start_(present, std::move(on_change));
    std::shared_ptr<void> dropped;
    bool after_exit = false;
    {
        std::lock_guard guard(lock_);
        if (stopped_) {
            // An exit that came while it started: the new watch goes as the old ones went.
            after_exit = true;
            if (started) dropped = std::move(*started);
        } else if (ticket < stored_) {
            // A later call's watch is in place already: this one, asked before it, changes nothing.
            if (started) dropped = std::move(*started);
        } else {
            // The old watch is gone even when the new one failed to start.
            stored_ = ticket;
            dropped = std::move(running_);
            roots_.clear();
            if (started) {
                running_ = std::move(*started);
                roots_ = std::move(present);
            }
        }
    }
    // Outside the lock: a stop waits for a handler under way.
    dropped.reset();
    if (!started) return std::unexpected(started.error());
    if (after_exit) return std::unexpected(errors::not_implemented("the git watch after exit"));
    if (!missing.empty())
        return std::unexpected(errors::git_error("could not watch " + missing + ": it does not exist"));
    return {};
}

std::vector<fs::path> WatchedRoots::watched() const {
    std::lock_guard guard(lock_);
    return roots_;
}

namespace {

// What a worktree's count does not follow: git's own folder, whose writes the status read itself
// makes, and the dependency folders no count lists.
bool unfollowed_folder(const fs::path& relative) {
    for (const auto& part : relative)
        if (part == ".git" || part == "node_modules") return true;
    return false;
}

// Of a checkout's common git folder, what its count follows: its own git folder's index and HEAD
// (under `worktrees/<name>/` for a linked worktree), the refs and packed-refs; not the objects, the
// logs, git's lock files or the other worktrees' folders.
std::unique_ptr<platform::FolderWatcher> follow_git_folders(const std::string& root,
                                                            std::function<void(const std::string&)> changed) {
    auto folders = git::git_folders_of(root);
    if (!folders) {
        app::log_error("[git] the git folders of " + root +
                       " could not be followed: " + folders.error().message());
        return nullptr;
    }
    const fs::path common = folders->common.lexically_normal();
    const fs::path own = folders->own.lexically_normal().lexically_relative(common);
    // A linked worktree's folder is `worktrees/<name>` of the common one; the main checkout's is it.
    const bool linked = !own.empty() && own != "." && *own.begin() == "worktrees";
    // `inner` is `outer` or lies in it, component by component.
    auto within = [](const fs::path& inner, const fs::path& outer) {
        auto [o, i] = std::ranges::mismatch(outer, inner);
        return o == outer.end();
    };
    auto skip = [own, linked, within](const fs::path& relative) {
        auto part = relative.begin();
        if (part == relative.end()) return false;
        if (*part == "objects" || *part == "logs" || *part == "hooks") return true;
        if (*part != "worktrees") return false;
        // Of `worktrees/` only a linked worktree's own folder counts, and not its logs.
        if (!linked) return true;
        if (within(own, relative)) return false;
        if (!within(relative, own)) return true;
        return within(relative, own / "logs");
    };
    auto handler = [root, common, changed, skip](const platform::WatchBatch& batch) {
        const bool counts = std::ranges::any_of(batch.paths, [&](const fs::path& p) {
            auto relative = p.lexically_relative(common);
            return !relative.empty() && !skip(relative) && !relative.filename().native().ends_with(".lock");
        });
        if (counts) changed(root);
    };
    auto watcher = platform::FolderWatcher::start(common, handler, {std::chrono::milliseconds(100)},
                                                  platform::WatchScope{true, skip});
    if (!watcher) {
        app::log_error("[git] the git folders of " + root +
                       " could not be followed: " + watcher.error().message());
        return nullptr;
    }
    return std::move(*watcher);
}

}  // namespace

void WatchedRoots::follow_status(const ThreadRegistry& threads, const std::string& root,
                                 std::function<void(const std::string& root)> changed) {
    auto all = threads.list_threads();
    if (!all) return;
    auto of_a_thread = [&](const std::string& r) {
        return std::ranges::any_of(*all, [&](const ThreadRecord& t) {
            return std::ranges::any_of(t.roots, [&](const auto& own) {
                return own.worktree == r || (own.worktree.empty() && own.repo == r);
            });
        });
    };
    std::vector<std::unique_ptr<platform::FolderWatcher>> dropped;
    {
        std::lock_guard guard(follow_lock_);
        if (stopped_) return;
        for (auto it = followed_.begin(); it != followed_.end();) {
            if (of_a_thread(it->root)) {
                ++it;
                continue;
            }
            dropped.push_back(std::move(it->watcher));
            dropped.push_back(std::move(it->git));
            it = followed_.erase(it);
        }
        bool known = std::ranges::any_of(followed_, [&](const Followed& f) { return f.root == root; });
        std::error_code ec;
        if (!known && of_a_thread(root) && fs::is_directory(root, ec)) {
            auto handler = [root, changed](const platform::WatchBatch& batch) {
                const fs::path base(root);
                bool counts = std::ranges::any_of(batch.paths, [&](const fs::path& p) {
                    return !unfollowed_folder(p.lexically_relative(base));
                });
                if (counts) changed(root);
            };
            platform::WatchScope scope{true, unfollowed_folder};
            auto watcher =
                platform::FolderWatcher::start(root, handler, {std::chrono::milliseconds(100)}, scope);
            if (!watcher) {
                app::log_error("[git] the worktree " + root +
                               " could not be followed: " + watcher.error().message());
            } else {
                if (followed_.size() >= kMaxFollowed) {
                    dropped.push_back(std::move(followed_.front().watcher));
                    dropped.push_back(std::move(followed_.front().git));
                    followed_.erase(followed_.begin());
                }
                followed_.push_back({root, std::move(*watcher), follow_git_folders(root, changed)});
            }
        }
    }
    // Stopped outside the lock: a stop waits for a handler under way.
    dropped.clear();
}

bool WatchedRoots::is_stopped() const {
    std::lock_guard guard(lock_);
    return stopped_;
}

void WatchedRoots::stop() {
    std::shared_ptr<void> running;
    std::vector<Followed> followed;
    {
        std::scoped_lock guard(lock_, follow_lock_);
        stopped_ = true;
        running = std::move(running_);
        roots_.clear();
        followed = std::move(followed_);
        followed_.clear();
    }
    // Outside the locks: a stop waits for a handler under way, which may ask for them.
    running.reset();
    followed.clear();
}

std::vector<std::string> WatchedRoots::followed() const {
    std::lock_guard guard(follow_lock_);
    std::vector<std::string> roots;
    for (const auto& f : followed_) roots.push_back(f.root);
    return roots;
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
