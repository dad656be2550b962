// A folder watched for changes (inotify; the folder itself, or with its sub-folders). Changes are
// gathered until the folder has been quiet for a while and then handed over as one batch, on the
// watcher's own thread. Dropping the watcher ends the watch.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"

namespace tarnwick::platform {

// The paths that changed since the last batch (each once, sorted); the folder itself when it was
// moved or deleted.
struct WatchBatch {
    std::filesystem::path root;
    std::vector<std::filesystem::path> paths;
    // Those of `paths` that were created or moved in during the batch (sorted).
    std::vector<std::filesystem::path> created;
};

using WatchHandler = std::function<void(const WatchBatch& batch)>;

struct WatchTiming {
    // A batch goes out once no change has arrived for this long...
    std::chrono::milliseconds quiet{100};
    // ...which is looked at this often.
    std::chrono::milliseconds tick{25};
};

// A recursive watch also watches every sub-folder, present and created later, except those that
// `skip` (given the path relative to the watched folder) refuses, down to kWatchDepth levels below
// the watched folder: a deeper one makes the watch partial.
inline constexpr std::size_t kWatchDepth = 128;

struct WatchScope {
    bool recursive = false;
    std::function<bool(const std::filesystem::path& relative)> skip;
};

// How many watchers have begun to stop: for a test to know a drop is under way.
std::uint64_t folder_watcher_stops();

class FolderWatcher {
public:
    // Starts watching `folder`, which must exist. Fails with platformRefused, its message "could not
    // start the watcher: ", "could not watch <folder>: " or "could not start the coalescer: " followed
    // by the cause.
    static Result<std::unique_ptr<FolderWatcher>> start(const std::filesystem::path& folder,
                                                        WatchHandler handler, WatchTiming timing = {},
                                                        WatchScope scope = {});
    // Stops the thread and waits for it (a handler under way finishes first). Dropping the watcher
    // from its own handler is allowed: the thread then ends by itself.
    ~FolderWatcher();

    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    const std::filesystem::path& folder() const;
    // Some sub-folder could not be watched (the inotify watch limit, a folder it may not read):
    // changes below it are not reported.
    bool partial() const;
    // Every change inotify had told of when asked has been handed over: for a test to know the
    // batches of what it wrote are out.
    bool caught_up() const;

    struct Impl;

private:
    explicit FolderWatcher(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace tarnwick::platform
