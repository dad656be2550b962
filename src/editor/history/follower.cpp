#include "editor/history/follower.h"

#include <condition_variable>
#include <deque>
#include <thread>

#include "core/error_log.h"
#include "core/shared_ops.h"

namespace tarnwick::editor::history {

namespace {

// Records one root's batches in order, on a thread of its own; ends after the batch in hand.
class HistoryWorker {
public:
    explicit HistoryWorker(std::shared_ptr<LocalHistory> history) : history_(std::move(history)) {
        thread_ = std::thread([this] { run(); });
    }
    ~HistoryWorker() {
        {
            std::lock_guard guard(lock_);
            closed_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    void send(const documents::WatchBatch& batch) {
        {
            std::lock_guard guard(lock_);
            if (closed_) return;
            queue_.push_back(batch);
        }
        wake_.notify_one();
    }

private:
    void run() {
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [&] { return closed_ || !queue_.empty(); });
            if (queue_.empty()) return;
            auto batch = std::move(queue_.front());
            queue_.pop_front();
            guard.unlock();
            auto changed = batch.created;
            changed.insert(changed.end(), batch.modified.begin(), batch.modified.end());
            history_->record_disk_changes(batch.root, changed);
            history_->record_removed(batch.root, batch.removed);
            guard.lock();
        }
    }

    std::shared_ptr<LocalHistory> history_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<documents::WatchBatch> queue_;
    bool closed_ = false;
    std::thread thread_;
};

}  // namespace

struct RootFollower::Followed {
    std::set<std::string> owners;
    std::unique_ptr<HistoryWorker> worker;
    // Declared last, so dropped first: no batch reaches the worker once it goes.
    std::unique_ptr<documents::DiskWatcher> watcher;
};

RootFollower::RootFollower(std::shared_ptr<LocalHistory> history, documents::WatchListener also)
    : history_(std::move(history)), also_(std::move(also)) {}

RootFollower::~RootFollower() = default;

void RootFollower::release_locked(const std::string& owner, const std::set<fs::path>& kept) {
    for (auto it = roots_.begin(); it != roots_.end();) {
        if (!kept.contains(it->first)) it->second->owners.erase(owner);
        it = it->second->owners.empty() ? roots_.erase(it) : std::next(it);
    }
}

void RootFollower::follow_locked(const std::string& owner, const std::vector<fs::path>& roots) {
    std::set<fs::path> wanted;
    for (const auto& root : roots) wanted.insert(app::normalize_path(root));
    release_locked(owner, wanted);
    for (const auto& root : roots) {
        const auto key = app::normalize_path(root);
        if (auto found = roots_.find(key); found != roots_.end()) {
            found->second->owners.insert(owner);
            continue;
        }
        auto followed = std::make_unique<Followed>();
        followed->worker = std::make_unique<HistoryWorker>(history_);
        auto listeners = std::make_shared<documents::WatchListeners>();
        listeners->add([worker = followed->worker.get()](const documents::WatchBatch& batch) { worker->send(batch); });
        if (also_) listeners->add(also_);
        auto watcher = documents::DiskWatcher::start({root}, std::make_shared<documents::WatchFilters>(), listeners);
        if (!watcher) {
            app::log_error("[history] " + root.string() + " could not be followed, its changes will not be kept: " +
                           watcher.error());
            continue;
        }
        followed->watcher = std::move(*watcher);
        followed->owners.insert(owner);
        roots_.emplace(key, std::move(followed));
    }
}

void RootFollower::follow_roots(const std::string& owner, const std::vector<fs::path>& roots) {
    std::lock_guard guard(lock_);
    follow_locked(owner, roots);
}

void RootFollower::follow_root_groups(const std::vector<FollowGroup>& groups) {
    std::set<std::string> listed;
    for (const auto& [owner, roots] : groups) {
        listed.insert(owner);
        follow_roots(owner, roots);
    }
    std::lock_guard guard(lock_);
    std::set<std::string> gone;
    for (const auto& [root, followed] : roots_)
        for (const auto& owner : followed->owners)
            if (!listed.contains(owner)) gone.insert(owner);
    for (const auto& owner : gone) release_locked(owner, {});
}

std::map<fs::path, std::set<std::string>> RootFollower::followed() const {
    std::lock_guard guard(lock_);
    std::map<fs::path, std::set<std::string>> out;
    for (const auto& [root, followed] : roots_) out[root] = followed->owners;
    return out;
}

}  // namespace tarnwick::editor::history
