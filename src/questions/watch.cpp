#include "questions/watch.h"

#include <system_error>
#include <utility>

#include "core/error_log.h"
#include "questions/store.h"

namespace tarnwick::questions {

void WatchedQuestions::store(std::unique_ptr<platform::FolderWatcher> watcher) {
    std::unique_ptr<platform::FolderWatcher> before;
    (void)watcher_.change([&](std::unique_ptr<platform::FolderWatcher>& held) {
        before = std::exchange(held, std::move(watcher));
    });
    // The old watch ends here, outside the lock; on a poisoned lock `watcher` is dropped instead.
}

bool WatchedQuestions::watching() {
    auto answer =
        watcher_.use([](const std::unique_ptr<platform::FolderWatcher>& held) { return held != nullptr; });
    return answer && *answer;
}

void WatchedQuestions::stop() { store(nullptr); }

namespace {

// One emission at a time; a holder that threw leaves the lock poisoned and later batches pass.
struct QuestionsAnnouncer {
    app::PoisonableMutex mutex;
    app::events::EmitEvent emit;

    void operator()(const platform::WatchBatch& batch) {
        if (batch.paths.empty()) return;
        auto held = mutex.lock();
        if (!held) return;
        if (auto sent = emit(kQuestionsChanged, "null"); !sent)
            app::log_error("[ipc] questions_changed could not be emitted: " + sent.error());
    }
};

}  // namespace

void watch_question_store(WatchedQuestions& watched, app::events::EmitEvent emit,
                          platform::WatchTiming timing) {
    auto folder = questions_dir();
    if (!folder) return;
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) return;
    auto announcer = std::make_shared<QuestionsAnnouncer>();
    announcer->emit = std::move(emit);
    auto watcher = platform::FolderWatcher::start(
        *folder, [announcer](const platform::WatchBatch& batch) { (*announcer)(batch); }, timing);
    if (!watcher) {
        app::log_error("[questions] could not watch the question store: " + watcher.error());
        return;
    }
    watched.store(std::move(*watcher));
}

}  // namespace tarnwick::questions
