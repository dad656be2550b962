// The task commands of the front end: the general task list, each thread's task register and the
// delivery switches. Thin entries over the register operations; none emits an event (the watcher of
// the tasks folder announces every change).
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "tasks/context.h"
#include "tasks/operations.h"
#include "tasks/records.h"
#include "tasks/register.h"

namespace tarnwick::tasks {

// The general list as the pages get it, each task with the development working on it.
std::vector<TaskView> load_app_tasks(Context& ctx, const fs::path& general_list);

// A task the user writes into a thread's register: added, then noted as the workbench's own so the
// thread's agent does not get it typed back.
Result<std::vector<TaskRecord>> add_own_thread_task(Context& ctx, std::string_view thread_id,
                                                    const NewTask& task);

void tasks_load(app::CommandCall call, Context& ctx);
void thread_tasks_load(app::CommandCall call, Context& ctx);
void tasks_of_threads(app::CommandCall call, Context& ctx);
void task_read(app::CommandCall call, Context& ctx);
void task_realized(app::CommandCall call, Context& ctx);
void thread_pending_tasks(app::CommandCall call, Context& ctx);
void thread_task_add(app::CommandCall call, Context& ctx);
void thread_task_done(app::CommandCall call, Context& ctx);
void thread_task_drop(app::CommandCall call, Context& ctx);
void thread_task_state(app::CommandCall call, Context& ctx);
void thread_task_edit(app::CommandCall call, Context& ctx);
void thread_task_priority(app::CommandCall call, Context& ctx);
void delivery_state_load(app::CommandCall call, Context& ctx);
void delivery_enable(app::CommandCall call, Context& ctx);
void delivery_listen(app::CommandCall call, Context& ctx);
void task_add(app::CommandCall call, Context& ctx);
void task_done(app::CommandCall call, Context& ctx);
void task_drop(app::CommandCall call, Context& ctx);
void task_state(app::CommandCall call, Context& ctx);
void task_edit(app::CommandCall call, Context& ctx);
void task_priority(app::CommandCall call, Context& ctx);
void tasks_adopt(app::CommandCall call, Context& ctx);
void tasks_import(app::CommandCall call, Context& ctx);
void tasks_purge(app::CommandCall call, Context& ctx);
void tasks_export(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"tasks_load", app::CommandMode::asynchronous, &tasks_load},
    {"thread_tasks_load", app::CommandMode::asynchronous, &thread_tasks_load},
    {"tasks_of_threads", app::CommandMode::asynchronous, &tasks_of_threads},
    {"task_read", app::CommandMode::asynchronous, &task_read},
    {"task_realized", app::CommandMode::asynchronous, &task_realized},
    {"thread_pending_tasks", app::CommandMode::asynchronous, &thread_pending_tasks},
    {"thread_task_add", app::CommandMode::asynchronous, &thread_task_add},
    {"thread_task_done", app::CommandMode::asynchronous, &thread_task_done},
    {"thread_task_drop", app::CommandMode::asynchronous, &thread_task_drop},
    {"thread_task_state", app::CommandMode::asynchronous, &thread_task_state},
    {"thread_task_edit", app::CommandMode::asynchronous, &thread_task_edit},
    {"thread_task_priority", app::CommandMode::asynchronous, &thread_task_priority},
    {"delivery_state_load", app::CommandMode::asynchronous, &delivery_state_load},
    {"delivery_enable", app::CommandMode::asynchronous, &delivery_enable},
    {"delivery_listen", app::CommandMode::asynchronous, &delivery_listen},
    {"task_add", app::CommandMode::asynchronous, &task_add},
    {"task_done", app::CommandMode::asynchronous, &task_done},
    {"task_drop", app::CommandMode::asynchronous, &task_drop},
    {"task_state", app::CommandMode::asynchronous, &task_state},
    {"task_edit", app::CommandMode::asynchronous, &task_edit},
    {"task_priority", app::CommandMode::asynchronous, &task_priority},
    {"tasks_adopt", app::CommandMode::asynchronous, &tasks_adopt},
    {"tasks_import", app::CommandMode::asynchronous, &tasks_import},
    {"tasks_purge", app::CommandMode::asynchronous, &tasks_purge},
    {"tasks_export", app::CommandMode::asynchronous, &tasks_export},
});

}  // namespace tarnwick::tasks
