// The watch over run folders that run viewers follow: each watched run folder has its own watcher,
// whose batches become at most one RunChanged message each in the viewers' one channel, so a busy
// run wakes the viewers once per batch rather than once per file.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/error.h"
#include "platform/watcher.h"

namespace tarnwick::runs {

struct RunChanged {
    std::uint64_t run = 0;
    bool operator==(const RunChanged&) const = default;
};
using RunWatchMessage = std::variant<RunChanged>;

// A channel without bound: any number of senders, one receiver. A send never waits; it fails, handing
// the message back, only once the receiver is gone.
class RunWatchReceiver;
class RunWatchSender {
public:
    std::optional<RunWatchMessage> send(RunWatchMessage message) const;

private:
    friend class RunWatchReceiver;
    struct State;
    explicit RunWatchSender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

class RunWatchReceiver {
public:
    RunWatchReceiver();
    ~RunWatchReceiver();
    RunWatchReceiver(const RunWatchReceiver&) = delete;
    RunWatchReceiver& operator=(const RunWatchReceiver&) = delete;

    RunWatchSender sender() const { return RunWatchSender(state_); }
    // The next message, waiting at most `wait`; none when nothing came.
    std::optional<RunWatchMessage> receive(std::chrono::milliseconds wait);

private:
    std::shared_ptr<RunWatchSender::State> state_;
};

enum class FolderEventKind { any, access, create, modify, remove, other };
struct FolderEvent {
    FolderEventKind kind = FolderEventKind::other;
    std::vector<std::filesystem::path> paths;
};
// One batch from a watcher: its events, or its errors (each the watcher's own description).
using RunFolderBatch = std::variant<std::vector<FolderEvent>, std::vector<std::string>>;

struct RunFolderHandler {
    RunWatchSender sender;
    std::uint64_t run = 0;
};

// One RunChanged for a batch holding any event but an access; one log line per error.
void handle_run_folder_batch(const RunFolderHandler& handler, RunFolderBatch batch);

// The platform watcher's batch as events: the created paths as creations, the others as changes.
RunFolderBatch run_folder_batch_of(const platform::WatchBatch& batch);

// A watcher over the run's folder and its sub-folders feeding the channel; the watch ends with it. A
// watch that cannot start is ioError with the platform's description.
Result<std::unique_ptr<platform::FolderWatcher>> watch_run_folder(const std::filesystem::path& folder,
                                                                  RunWatchSender sender, std::uint64_t run);

}  // namespace tarnwick::runs
