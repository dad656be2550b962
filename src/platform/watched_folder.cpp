/*
 * Holds at most one live folder watch behind a lock and can start one that turns batches of file
 * changes into application events. watch_folder_announcing builds the watcher around its handler
 * and hands it to the holder through store(). From then on the handler runs on the watcher's own
 * thread, while other threads ask about, replace or end the watch through the holder.
 */
#include "platform/watched_folder.h"

#include <string>
#include <system_error>
#include <utility>

#include "core/error_log.h"

namespace tarnwick::platform {

void WatchedFolder::store(std::unique_ptr<FolderWatcher> watcher) {
    // Dropping a watcher joins its thread, which may be inside its handler. Done under the lock, a
    // handler that used this holder would wait for the lock while the lock's owner waited for the
    // handler.
    std::unique_ptr<FolderWatcher> before;
    ignore_failure(watcher_.change([&](std::unique_ptr<FolderWatcher>& held) {
        before = std::exchange(held, std::move(watcher));
    }),
                   "a poisoned holder keeps its watcher, which stops with the holder");
    // The old watch ends here, outside the lock; on a poisoned lock `watcher` is dropped instead.
}

bool WatchedFolder::watching() {
    auto answer = watcher_.use([](const std::unique_ptr<FolderWatcher>& held) { return held != nullptr; });
    return answer && *answer;
}

bool WatchedFolder::caught_up() {
    auto answer =
        watcher_.use([](const std::unique_ptr<FolderWatcher>& held) { return held && held->caught_up(); });
    return answer && *answer;
}

void WatchedFolder::stop() { store(nullptr); }

namespace {

// One emission at a time; a holder that threw leaves the lock poisoned and later batches pass.
struct FolderAnnouncer {
    app::PoisonableMutex mutex;
    app::events::EmitEvent emit;
    std::string event;

    void operator()(const WatchBatch& batch) {
        if (batch.paths.empty()) return;
        auto held = mutex.lock();
        if (!held) return;
        if (auto sent = emit(event, "null"); !sent)
            app::log_error("[ipc] " + event + " could not be emitted: " + sent.error());
    }
};

}  // namespace

bool watch_folder_announcing(WatchedFolder& watched, const std::filesystem::path& folder,
                             std::string_view event, std::string_view log_head, app::events::EmitEvent emit,
                             WatchTiming timing) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return false;
    // Shared because a std::function must be copyable and the mutex inside the announcer is not.
    auto announcer = std::make_shared<FolderAnnouncer>();
    announcer->emit = std::move(emit);
    announcer->event = std::string(event);
    auto watcher = FolderWatcher::start(
        folder, [announcer](const WatchBatch& batch) { (*announcer)(batch); }, timing);
    if (!watcher) {
        app::log_error(std::string(log_head) + watcher.error().message());
        return false;
    }
    watched.store(std::move(*watcher));
    // Asks the holder instead of returning true, since store() reports nothing when a poisoned
    // lock made it drop the new watcher.
    return watched.watching();
}

}  // namespace tarnwick::platform
