/*
 * Keeps one disk watch per followed root and hands its batches to a worker thread that writes them
 * into the local history, and to the optional extra listener. Owners share a root: its entry in
 * roots_ lives while its set of owners is not empty, and dropping the entry ends the watch first
 * and the worker after it. The follow calls change roots_ under lock_, collect the roots whose
 * watch has just begun, and announce them once the lock is released. After stop() no root is taken
 * up again.
 */
#include "editor/history/follower.h"

#include <condition_variable>
#include <deque>
#include <thread>

#include "core/error_log.h"
#include "core/shared_ops.h"

namespace tarnwick::editor::history {

// Records one root's batches in order, on a thread of its own; ends after the batch in hand. Not in
// an unnamed namespace: the follower's record in the header holds one.
class HistoryWorker {
public:
    explicit HistoryWorker(std::shared_ptr<LocalHistory> history) : history_(std::move(history)) {
        // Started in the body, when all the members run() uses are already constructed.
        thread_ = std::thread([this] { run(); });
    }
    // Closing is set under the lock, so the worker cannot miss it between testing its condition
    // and going to sleep. The join then waits for run() to return, before the members it uses are
    // destroyed.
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
            // Closing alone does not end the loop: it returns only with an empty queue, so batches
            // queued before closing are still recorded, and the destructor waits for them.
            if (queue_.empty()) return;
            auto batch = std::move(queue_.front());
            queue_.pop_front();
            // Recording reads files and writes to the disk. Without the lock held, send() can
            // queue more batches meanwhile and does not hold up the watch.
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

struct RootFollower::Followed {
    fs::path given;  // the root as the first owner gave it, as its watch knows it
    std::set<std::string> owners;
    // Shared with the watcher, so reload_excludes can change the exclusions while the watch runs.
    // Its own lock guards the contents.
    std::shared_ptr<documents::WatchFilters> filters = std::make_shared<documents::WatchFilters>();
    std::unique_ptr<HistoryWorker> worker;
    // Declared last, so dropped first: no batch reaches the worker once it goes.
    std::unique_ptr<documents::DiskWatcher> watcher;
};

RootFollower::RootFollower(std::shared_ptr<LocalHistory> history, documents::WatchListener also,
                           RootSettingsReader settings)
    : history_(std::move(history)), also_(std::move(also)), settings_(std::move(settings)) {}

namespace {

// The root's own exclusions in place of the defaults; the platform watch still skips the folders
// nobody watches (.git, node_modules, target).
void apply_excludes(documents::WatchFilters& filters, const fs::path& root,
                    const RootSettingsReader& settings) {
    // Without a reader per_root stays empty, and the filters' fallback applies.
    if (!settings) return;
    // Read before filters.lock is taken, so the settings reader does not run under it.
    auto exclude = settings(root).exclude;
    std::lock_guard guard(filters.lock);
    filters.per_root[root] = documents::ExcludeMatcher{std::move(exclude)};
}

}  // namespace

// Defined here because roots_ can destroy its entries only where Followed is a complete type.
RootFollower::~RootFollower() = default;

// The caller holds lock_. An empty `kept` makes the owner let go of everything; a root is dropped
// only when its last owner has gone.
void RootFollower::release_locked(const std::string& owner, const std::set<fs::path>& kept) {
    for (auto it = roots_.begin(); it != roots_.end();) {
        if (!kept.contains(it->first)) it->second->owners.erase(owner);
        it = it->second->owners.empty() ? roots_.erase(it) : std::next(it);
    }
}

void RootFollower::follow_locked(const std::string& owner, const std::vector<fs::path>& roots,
                                 std::vector<fs::path>& started) {
    if (stopped_) return;
    // Roots are compared by normalized path, so another spelling of a root already followed adds
    // the owner to it and starts no second watch.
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
        followed->given = root;
        apply_excludes(*followed->filters, root, settings_);
        followed->worker = std::make_unique<HistoryWorker>(history_);
        auto listeners = std::make_shared<documents::WatchListeners>();
        // The raw pointer stays valid because the watcher, which calls this listener, is destroyed
        // before the worker.
        listeners->add(
            [worker = followed->worker.get()](const documents::WatchBatch& batch) { worker->send(batch); });
        if (also_) listeners->add(also_);
        auto watcher = documents::DiskWatcher::start({root}, followed->filters, listeners);
        // A root that fails is not put into roots_, so the next follow call that lists it tries
        // again. The other roots go on.
        if (!watcher) {
            app::log_error(
                "[history] " + root.string() +
                " could not be followed, its changes will not be kept: " + watcher.error().message());
            continue;
        }
        followed->watcher = std::move(*watcher);
        followed->owners.insert(owner);
        roots_.emplace(key, std::move(followed));
        started.push_back(root);
    }
}

void RootFollower::announce(const std::vector<fs::path>& started) const {
    // The watch sees only what comes after it began: whatever a reader listed or loaded before then
    // may be stale, so the root is told of as changed once.
    if (!also_) return;
    for (const auto& root : started) also_(documents::WatchBatch{root, {}, {root}, {}, {}});
}

void RootFollower::follow_roots(const std::string& owner, const std::vector<fs::path>& roots) {
    std::vector<fs::path> started;
    {
        std::lock_guard guard(lock_);
        follow_locked(owner, roots, started);
    }
    announce(started);
}

void RootFollower::follow_root_groups(const std::vector<FollowGroup>& groups) {
    std::vector<fs::path> started;
    {
        std::lock_guard guard(lock_);
        follow_groups_locked(groups, started);
    }
    announce(started);
}

// `list` runs with lock_ held, and that mutex is not recursive: it must not call back into the
// follower.
void RootFollower::follow_listed_groups(const std::function<std::vector<FollowGroup>()>& list) {
    std::vector<fs::path> started;
    {
        std::lock_guard guard(lock_);
        follow_groups_locked(list(), started);
    }
    announce(started);
}

void RootFollower::follow_groups_locked(const std::vector<FollowGroup>& groups,
                                        std::vector<fs::path>& started) {
    std::set<std::string> listed;
    // An owner's roots belong in one group. A second group for the same owner would let go of
    // whatever the first one named and it does not.
    for (const auto& [owner, roots] : groups) {
        listed.insert(owner);
        follow_locked(owner, roots, started);
    }
    // Names are collected first, since release_locked erases from roots_ and would break this
    // iteration.
    std::set<std::string> gone;
    for (const auto& [root, followed] : roots_)
        for (const auto& owner : followed->owners)
            if (!listed.contains(owner)) gone.insert(owner);
    for (const auto& owner : gone) release_locked(owner, {});
}

void RootFollower::stop() {
    std::map<fs::path, std::unique_ptr<Followed>> gone;
    {
        std::lock_guard guard(lock_);
        // Set under the same lock as the swap, so a follow call waiting for the lock finds the
        // follower stopped and adds nothing.
        stopped_ = true;
        gone.swap(roots_);
    }
    // Outside the lock: a watcher's stop waits for its batch, whose listeners may ask the follower.
    gone.clear();
}

void RootFollower::reload_excludes() {
    std::lock_guard guard(lock_);
    for (const auto& [key, followed] : roots_) apply_excludes(*followed->filters, followed->given, settings_);
}

std::optional<std::vector<std::string>> RootFollower::excludes_of(const fs::path& root) const {
    std::lock_guard guard(lock_);
    const auto found = roots_.find(app::normalize_path(root));
    if (found == roots_.end()) return std::nullopt;
    // Lock order is lock_ first, then the filters' lock, as in reload_excludes.
    std::lock_guard filters(found->second->filters->lock);
    const auto& own = found->second->filters->per_root;
    if (const auto at = own.find(found->second->given); at != own.end()) return at->second.globs;
    return found->second->filters->fallback ? std::optional(found->second->filters->fallback->globs)
                                            : std::nullopt;
}

std::map<fs::path, std::set<std::string>> RootFollower::followed() const {
    std::lock_guard guard(lock_);
    std::map<fs::path, std::set<std::string>> out;
    for (const auto& [root, followed] : roots_) out[root] = followed->owners;
    return out;
}

}  // namespace tarnwick::editor::history
