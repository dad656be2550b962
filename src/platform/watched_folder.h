// The one live watch of a folder a store keeps, and the common watch that tells the windows one
// event per batch of changes so they read the folder again.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "core/events.h"
#include "core/poison_lock.h"
#include "platform/watcher.h"

namespace tarnwick::platform {

// Holding it keeps the folder watched; storing another drops the one before.
class WatchedFolder {
public:
    // Replaces the watch; a poisoned lock drops the new one (the folder then goes unwatched).
    void store(std::unique_ptr<FolderWatcher> watcher);
    bool watching();
    // The watch has handed over every change told of so far (FolderWatcher::caught_up).
    bool caught_up();
    // Ends the watch, waiting for a batch under way.
    void stop();

private:
    app::Guarded<std::unique_ptr<FolderWatcher>> watcher_;
};

// Watches `folder` (created when missing) and emits `event` with a null payload through `emit` for
// every batch that names a path, one emission at a time. False when there is no watch: the folder
// could not be created (silently) or watched (logged as `log_head` and the reason).
bool watch_folder_announcing(WatchedFolder& watched, const std::filesystem::path& folder,
                             std::string_view event, std::string_view log_head, app::events::EmitEvent emit,
                             WatchTiming timing = {});

}  // namespace tarnwick::platform
