#include "editor/language/watch.h"

#include <system_error>

#include "core/error_log.h"
#include "core/folders.h"

namespace tarnwick::editor::language {

void WatchedLanguages::store(std::unique_ptr<platform::FolderWatcher> watcher) {
    std::unique_ptr<platform::FolderWatcher> before;
    (void)watcher_.change([&](std::unique_ptr<platform::FolderWatcher>& held) {
        before = std::exchange(held, std::move(watcher));
    });
    // The old watch ends here, outside the lock; on a poisoned lock `watcher` is dropped instead.
}

bool WatchedLanguages::watching() {
    auto answer =
        watcher_.use([](const std::unique_ptr<platform::FolderWatcher>& held) { return held != nullptr; });
    return answer && *answer;
}

void WatchedLanguages::stop() { store(nullptr); }

namespace {

// Emits one event at a time; a holder that threw leaves the lock poisoned and later batches pass.
struct ChangeAnnouncer {
    app::PoisonableMutex mutex;
    app::events::EmitEvent emit;

    void operator()(const platform::WatchBatch& batch) {
        if (batch.paths.empty()) return;
        auto held = mutex.lock();
        if (!held) return;
        if (auto sent = emit(kLanguagesChanged, "null"); !sent)
            app::log_error("[ipc] languages_changed could not be emitted: " + sent.error());
    }
};

}  // namespace

bool watch_languages_folder(WatchedLanguages& watched, const std::filesystem::path& folder,
                            app::events::EmitEvent emit, platform::WatchTiming timing) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return false;
    auto announcer = std::make_shared<ChangeAnnouncer>();
    announcer->emit = std::move(emit);
    auto watcher = platform::FolderWatcher::start(
        folder, [announcer](const platform::WatchBatch& batch) { (*announcer)(batch); }, timing);
    if (!watcher) {
        app::log_error("[languages] the directory could not be watched: " + watcher.error());
        return false;
    }
    watched.store(std::move(*watcher));
    return watched.watching();
}

void watch_languages_dir(WatchedLanguages& watched) {
    auto home = app::quorrel_home_dir();
    if (!home) return;
    watch_languages_folder(watched, *home / "languages", app::events::app_events());
}

}  // namespace tarnwick::editor::language
