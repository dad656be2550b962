/*
 * Carries news of changes in run folders from platform watchers to one receiver. Watcher callbacks
 * turn each platform batch into events, and any event other than an access puts a message on a
 * mutex-guarded queue. Senders and the receiver share that queue through a shared_ptr, so a sender
 * may outlive the receiver and then gets its message back.
 */
#include "runs/folder_watch.h"

#include <algorithm>
#include <set>

#include "core/error_log.h"

namespace tarnwick::runs {

// The lock guards both the queue and receiver_gone; neither may be touched without it.
struct RunWatchSender::State {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<RunWatchMessage> queue;
    bool receiver_gone = false;
};

std::optional<RunWatchMessage> RunWatchSender::send(RunWatchMessage message) const {
    // A sender that has been moved from holds no state, and it hands the message back just as for
    // a departed receiver.
    if (!state_) return message;
    {
        std::lock_guard guard(state_->lock);
        if (state_->receiver_gone) return message;
        state_->queue.push_back(std::move(message));
    }
    // Notified after the lock is released, so the woken receiver does not run straight into a held
    // mutex.
    state_->arrived.notify_one();
    return std::nullopt;
}

RunWatchReceiver::RunWatchReceiver() : state_(std::make_shared<RunWatchSender::State>()) {}

RunWatchReceiver::~RunWatchReceiver() {
    // Under the lock a concurrent send either queues before the clear, and is discarded, or sees
    // the flag and fails.
    std::lock_guard guard(state_->lock);
    state_->receiver_gone = true;
    state_->queue.clear();
}

std::optional<RunWatchMessage> RunWatchReceiver::receive(std::chrono::milliseconds wait) {
    std::unique_lock guard(state_->lock);
    // The predicate catches messages queued before the wait began and ignores spurious wake-ups;
    // on success the lock is held again.
    if (!state_->arrived.wait_for(guard, wait, [this] { return !state_->queue.empty(); }))
        return std::nullopt;
    RunWatchMessage message = std::move(state_->queue.front());
    state_->queue.pop_front();
    return message;
}

void handle_run_folder_batch(const RunFolderHandler& handler, RunFolderBatch batch) {
    if (auto* errors = std::get_if<std::vector<std::string>>(&batch)) {
        for (const auto& error : *errors)
            app::log_error("[drovik] the watcher of run " + std::to_string(handler.run) +
                           " reported an error: " + error);
        return;
    }
    const auto& events = std::get<std::vector<FolderEvent>>(batch);
    // An empty event list yields false, so it sends nothing.
    const bool changed =
        std::ranges::any_of(events, [](const FolderEvent& e) { return e.kind != FolderEventKind::access; });
    // A viewer that has ended takes no more news: the message is dropped.
    if (changed) (void)handler.sender.send(RunChanged{handler.run});
}

RunFolderBatch run_folder_batch_of(const platform::WatchBatch& batch) {
    std::vector<FolderEvent> events;
    // With paths a, b, c and created b, the result is a create event for b and a modify event for
    // a and c. A path listed as created but absent from paths yields no event.
    const std::set<std::filesystem::path> created(batch.created.begin(), batch.created.end());
    FolderEvent creations{FolderEventKind::create, {}}, changes{FolderEventKind::modify, {}};
    for (const auto& path : batch.paths) (created.contains(path) ? creations : changes).paths.push_back(path);
    if (!creations.paths.empty()) events.push_back(std::move(creations));
    if (!changes.paths.empty()) events.push_back(std::move(changes));
    return events;
}

Result<std::unique_ptr<platform::FolderWatcher>> watch_run_folder(const std::filesystem::path& folder,
                                                                  RunWatchSender sender, std::uint64_t run) {
    RunFolderHandler handler{std::move(sender), run};
    auto watcher = platform::FolderWatcher::start(
        folder,
        [handler](const platform::WatchBatch& batch) {
            handle_run_folder_batch(handler, run_folder_batch_of(batch));
        },
        {}, platform::WatchScope{.recursive = true, .skip = {}});
    if (!watcher) return std::unexpected(errors::io_error(watcher.error().message()));
    return std::move(*watcher);
}

}  // namespace tarnwick::runs
