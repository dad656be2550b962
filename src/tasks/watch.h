// The watcher of the tasks folder: after every change it announces every register found there
// (`thread_tasks_changed` {threadId} per thread register, `tasks_changed` for `app.jsonl`) and gives
// each thread's delivery its turn, so a task an agent added through the MCP server shows and is
// delivered without the user doing anything.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "core/events.h"
#include "platform/watcher.h"
#include "tasks/delivery_pass.h"

namespace tarnwick::tasks {

class WatchedTasks {
public:
    void store(std::unique_ptr<platform::FolderWatcher> watcher);
    void stop();

private:
    std::mutex mutex_;
    std::unique_ptr<platform::FolderWatcher> watcher_;
};

// One run of the handler over the folder's listing; a batch that names no path is ignored.
void announce_task_registers(const app::events::EmitEvent& emit, const DeliveryDeps& deps,
                             const std::filesystem::path& folder, const platform::WatchBatch& batch);

// Creates the tasks folder and watches it; failures are logged ("[tasks] ...") or silent.
void watch_task_registers(WatchedTasks& watched, app::events::EmitEvent emit, DeliveryDeps deps);

}  // namespace tarnwick::tasks
