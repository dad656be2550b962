/*
 * Turns changes in the conversation folder into events by comparing file sizes with a remembered
 * snapshot. Starting the watch takes a first scan as the baseline, then hands the folder watcher a
 * callback that owns the snapshot. Each non-empty batch rescans the folder under one lock, and
 * every difference becomes an event name and JSON payload for the emitter. The holder keeps the
 * running watcher alive until it is replaced or stopped.
 */
#include "conversations/watch.h"

#include <mutex>
#include <system_error>
#include <utility>

#include "conversations/store.h"
#include "core/error_log.h"

namespace tarnwick::conversations {

std::vector<ConversationChange> scan_conversations(const std::filesystem::path& folder,
                                                   ConversationSnapshot& snapshot) {
    std::vector<ConversationChange> changes;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    // A folder that cannot be listed gives no changes and leaves the snapshot as it was.
    if (ec) return changes;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto& path = it->path();
        if (path.extension() != ".jsonl") continue;
        std::error_code size_error;
        // Taken before the first line is read, so records appended in between still show as a
        // difference on the next scan.
        const auto size = it->file_size(size_error);
        if (size_error) continue;
        auto brief = read_conversation_brief(path);
        // Skipped before it enters the snapshot, so a file whose opening line is still incomplete
        // is announced as opened by a later scan.
        if (!brief) continue;
        const auto [entry, added] = snapshot.try_emplace(path, size);
        if (added) {
            changes.push_back(
                {true, std::move(brief->id), std::move(brief->from_thread), std::move(brief->to_thread)});
        } else if (entry->second != size) {
            // With 300 stored and 420 found, one change is reported, however many records were
            // appended.
            entry->second = size;
            changes.push_back({false, {}, std::move(brief->from_thread), std::move(brief->to_thread)});
        }
    }
    return changes;
}

std::pair<std::string_view, std::string> conversation_event(const ConversationChange& change) {
    const nlohmann::json threads = nlohmann::json::array({change.from_thread, change.to_thread});
    // The replace handler substitutes invalid UTF-8, where the default one would throw.
    const auto dump = [](const nlohmann::json& value) {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    if (change.opened)
        return {kConversationOpened, R"({"conversationId":)" + dump(change.conversation_id) +
                                         R"(,"threadIds":)" + dump(threads) + "}"};
    return {kConversationsChanged, R"({"threadIds":)" + dump(threads) + "}"};
}

void WatchedConversations::store(std::unique_ptr<platform::FolderWatcher> watcher) {
    // Declared outside the callback, so the old watcher is destroyed only after the change to the
    // holder has finished.
    std::unique_ptr<platform::FolderWatcher> before;
    ignore_failure(watcher_.change([&](std::unique_ptr<platform::FolderWatcher>& held) {
        before = std::exchange(held, std::move(watcher));
    }),
                   "a poisoned holder keeps its watcher, which stops with the holder");
}

bool WatchedConversations::watching() {
    auto answer =
        watcher_.use([](const std::unique_ptr<platform::FolderWatcher>& held) { return held != nullptr; });
    // A holder that cannot be read counts as not watching.
    return answer && *answer;
}

void WatchedConversations::stop() { store(nullptr); }

namespace {

// Runs do not overlap: the snapshot's lock is held for the scan and the emissions.
struct ConversationAnnouncer {
    app::PoisonableMutex mutex;
    std::filesystem::path folder;
    ConversationSnapshot snapshot;
    app::events::EmitEvent emit;

    void operator()(const platform::WatchBatch& batch) {
        // The paths only trigger the scan; which files changed is worked out from the snapshot.
        if (batch.paths.empty()) return;
        auto held = mutex.lock();
        if (!held) return;
        for (const auto& change : scan_conversations(folder, snapshot)) {
            auto [name, payload] = conversation_event(change);
            // The snapshot is already updated, so a failed emission is logged and not repeated.
            if (auto sent = emit(name, payload); !sent)
                app::log_error("[ipc] a conversation announcement could not be emitted: " + sent.error());
        }
    }
};

}  // namespace

void watch_conversations(WatchedConversations& watched, app::events::EmitEvent emit,
                         platform::WatchTiming timing) {
    auto folder = conversations_dir();
    if (!folder) return;
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) return;
    // Shared because the callback's copy must keep the snapshot and its lock alive after this
    // function returns.
    auto announcer = std::make_shared<ConversationAnnouncer>();
    announcer->folder = *folder;
    announcer->emit = std::move(emit);
    (void)scan_conversations(*folder, announcer->snapshot);
    auto watcher = platform::FolderWatcher::start(
        *folder, [announcer](const platform::WatchBatch& batch) { (*announcer)(batch); }, timing);
    if (!watcher) {
        app::log_error("[conversations] could not watch the conversation store: " +
                       watcher.error().message());
        // A watcher stored earlier stays in place.
        return;
    }
    watched.store(std::move(*watcher));
}

}  // namespace tarnwick::conversations
