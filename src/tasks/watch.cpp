/*
 * Reacts to changes in the tasks folder by listing it afresh and emitting an event for each
 * register found. The paths in a batch are not used to choose registers; they only tell whether
 * there is anything to do. WatchedTasks owns the running watcher, and the handler carries its own
 * copies of what it needs.
 */
#include "tasks/watch.h"

#include <nlohmann/json.hpp>

#include "core/error_log.h"
#include "tasks/register.h"

namespace tarnwick::tasks {

// `old` is declared before the lock and so destroyed after it: the previous watcher is torn down
// with the mutex already released, and its teardown can't hold up another caller of store or stop.
void WatchedTasks::store(std::unique_ptr<platform::FolderWatcher> watcher) {
    std::unique_ptr<platform::FolderWatcher> old;
    std::lock_guard lock(mutex_);
    old = std::exchange(watcher_, std::move(watcher));
}

void WatchedTasks::stop() { store(nullptr); }

void announce_task_registers(const app::events::EmitEvent& emit, const DeliveryDeps& deps,
                             const std::filesystem::path& folder, const platform::WatchBatch& batch) {
    if (batch.paths.empty()) return;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    if (ec) return;
    for (; it != end; it.increment(ec)) {
        if (ec) return;
        const auto& path = it->path();
        if (auto thread = register_thread_id(path)) {
            if (emit) {
                const nlohmann::ordered_json payload = {{"threadId", *thread}};
                // The id comes from a file name, which need not be valid UTF-8; `replace`
                // substitutes bad bytes where the default handling would throw.
                if (auto sent = emit("thread_tasks_changed",
                                     payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
                    !sent)
                    app::log_error("[ipc] thread_tasks_changed could not be emitted: " + sent.error());
            }
            // Delivery runs even when there is no emitter or the event failed to go out.
            deliver_next_task(deps, *thread);
        } else if (path.filename() == "app.jsonl" && emit) {
            if (auto sent = emit("tasks_changed", "null"); !sent)
                app::log_error("[ipc] tasks_changed could not be emitted: " + sent.error());
        }
    }
}

void watch_task_registers(WatchedTasks& watched, app::events::EmitEvent emit, DeliveryDeps deps) {
    auto folder = tasks_dir();
    if (!folder) return;
    std::error_code ec;
    // tasks_dir only names the folder, so it must be created before a watcher can be started on
    // it.
    std::filesystem::create_directories(*folder, ec);
    if (ec) return;
    auto watcher = platform::FolderWatcher::start(
        *folder, [emit = std::move(emit), deps, folder = *folder](const platform::WatchBatch& batch) {
            announce_task_registers(emit, deps, folder, batch);
        });
    if (!watcher) {
        app::log_error("[tasks] could not watch the task registers: " + watcher.error().message());
        return;
    }
    watched.store(std::move(*watcher));
}

}  // namespace tarnwick::tasks
