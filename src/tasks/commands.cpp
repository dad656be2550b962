/*
 * Answers the commands on task registers: the general list of the app and the list of a single
 * thread. A command reads its arguments, finds the register's path, runs one operation on that
 * file and answers with the resulting list or the error. Changes to a thread's list also clear
 * that thread's count of consecutive deliveries, through thread_change or, when adding, directly;
 * reading a list does not. Optional hooks in Context supply what the registers do not hold, and a
 * command copes with an unset hook by rejecting or by going on without its data.
 */
#include "tasks/commands.h"

#include "core/error_log.h"
#include "core/folders.h"
#include "core/record_reader.h"
#include "tasks/operations.h"
#include "tasks/transfer.h"

namespace tarnwick::tasks {

namespace {

using TaskList = std::vector<TaskRecord>;

// The priority text of a command, checked before anything else happens.
Result<std::optional<TaskPriority>> priority_argument(const std::optional<std::string>& text) {
    // No text is a valid answer, an empty optional, and differs from text that does not parse,
    // which is an error. Callers therefore test the Result first and pass the inner optional on.
    if (!text) return std::optional<TaskPriority>{};
    auto priority = parse_task_priority(*text);
    if (!priority) return std::unexpected(priority.error());
    return std::optional<TaskPriority>(*priority);
}

// The user acted on the thread: its run of deliveries starts again.
void user_acted_on(Context& ctx, std::string_view thread_id) {
    // The change is announced only when the reset reports true, so repeated actions on a thread
    // need not each send an event.
    if (ctx.delivery.reset_consecutive_deliveries(thread_id)) emit_delivery_changed(ctx.emit, thread_id);
}

// The thread's register after `change`, which runs once the thread's count was cleared.
template <class Change>
Result<TaskList> thread_change(Context& ctx, std::string_view thread_id, Change&& change) {
    // The count is cleared before the path is resolved and before the change runs, so it stays
    // cleared even when either of them fails. Anything that should stop a command without touching
    // the count, such as a bad priority, has to be checked before calling this.
    user_acted_on(ctx, thread_id);
    auto file = task_register_path(thread_id);
    if (!file) return std::unexpected(file.error());
    return change(*file);
}

// The counterpart of thread_change for the general list: it belongs to no thread, so there is no
// delivery count to clear.
template <class Change>
Result<TaskList> general_change(Change&& change) {
    auto file = app_task_register_path();
    if (!file) return std::unexpected(file.error());
    return change(*file);
}

// Sends the whole list after a change, not just the task that changed, so the caller can replace
// what it shows.
void answer_list(app::CommandCall& call, const Result<TaskList>& result) {
    if (!result) return call.reject_error(result.error());
    call.resolve_text(app::to_wire(tasks_json(*result)));
}

}  // namespace

// The developing flag is set only for a task with a realized development, and only when the hook
// is there to ask. In other cases it keeps its default, so an unset hook does not fail the load.
std::vector<TaskView> load_app_tasks(Context& ctx, const fs::path& general_list) {
    std::vector<TaskView> views;
    for (auto& task : read_task_register(general_list)) {
        TaskView view{std::move(task), std::nullopt};
        // The record was moved into the view above, so it has to be read from there and no longer
        // from task.
        if (view.task.realized && ctx.development_in_progress)
            view.developing = ctx.development_in_progress(*view.task.realized);
        views.push_back(std::move(view));
    }
    return views;
}

// Adds the task and then notes its id with the delivery, so that the entry is known as the
// thread's own. It does not clear the delivery count; a command acting for the user does that
// first.
Result<TaskList> add_own_thread_task(Context& ctx, std::string_view thread_id, const NewTask& task) {
    auto file = task_register_path(thread_id);
    if (!file) return std::unexpected(file.error());
    auto offset = add_task(*file, task);
    // The id comes from the offset where this entry was written, not from the length of the list:
    // with three line feeds before the offset the id is 3, even if another entry was appended
    // after it in the meantime.
    if (!offset) return std::unexpected(offset.error());
    // The line number of our own entry, whatever others appended around it.
    auto id = count_line_feeds_before(*file, *offset);
    // A failed count and a failed note end up in the same place. The task is already in the
    // register by then, so the failure is only logged; returning it would make a written task look
    // as if it had not been added.
    auto noted = id ? ctx.delivery.note_own_task(thread_id, *id) : Result<void>(std::unexpected(id.error()));
    if (!noted)
        app::log_error("[delivery] la tarea que acabamos de escribir en '" + std::string(thread_id) +
                       "' no se pudo anotar como nuestra: " + noted.error().message());
    return read_task_register(*file);
}

void tasks_load(app::CommandCall call, Context& ctx) {
    auto file = app_task_register_path();
    if (!file) return call.reject_error(file.error());
    auto out = nlohmann::ordered_json::array();
    for (const auto& view : load_app_tasks(ctx, *file)) out.push_back(to_json(view));
    call.resolve_text(app::to_wire(out));
}

// A plain read: it avoids thread_change because looking at a list is not an action that restarts
// the deliveries.
void thread_tasks_load(app::CommandCall call, Context&) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto file = task_register_path(thread_id);
    if (!file) return call.reject_error(file.error());
    call.resolve_text(app::to_wire(tasks_json(read_task_register(*file))));
}

void tasks_of_threads(app::CommandCall call, Context& ctx) {
    auto thread_ids = TRY_ARG(call, required<std::vector<std::string>>("threadIds"));
    auto file = app_task_register_path();
    if (!file) return call.reject_error(file.error());
    auto threads_folder = app::threads_dir();
    if (!threads_folder) return call.reject_error(threads_folder.error());
    std::map<std::string, std::string> developments;
    // The developments are read only when some thread was asked for. Without the hook the map
    // stays empty and the lookup goes on with the register alone, but a hook that fails rejects
    // the command.
    if (!thread_ids.empty() && ctx.thread_developments) {
        auto read = ctx.thread_developments();
        if (!read) return call.reject_error(read.error());
        developments = std::move(*read);
    }
    // Started as an object so that no matches answer {} and not null, which is what a default json
    // value would give.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [thread, task] : thread_task_ids(*file, developments, thread_ids)) out[thread] = task;
    call.resolve_text(app::to_wire(out));
}

void task_read(app::CommandCall call, Context&) {
    auto id = TRY_ARG(call, required<std::uint64_t>("taskId"));
    auto file = app_task_register_path();
    if (!file) return call.reject_error(file.error());
    call.resolve_text(task_read_answer(find_registered_task(*file, id)));
}

void task_realized(app::CommandCall call, Context&) {
    auto id = TRY_ARG(call, required<std::uint64_t>("taskId"));
    auto development = TRY_ARG(call, required<std::string>("developmentId"));
    answer_list(
        call, general_change([&](const fs::path& file) { return set_task_realized(file, id, development); }));
}

// Here the hook is the only source of the answer, so an unset one rejects the command where others
// would carry on without it.
void thread_pending_tasks(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    if (!ctx.pending_tasks_of_thread)
        return call.reject_error(errors::not_implemented("the pending governance tasks of a thread"));
    call.answer(ctx.pending_tasks_of_thread(thread_id));
}

void thread_task_add(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto text = TRY_ARG(call, required<std::string>("text"));
    auto description = TRY_ARG(call, optional<std::string>("description"));
    auto priority_text = TRY_ARG(call, optional<std::string>("priority"));
    // Checked before user_acted_on, so a priority that does not parse neither clears the delivery
    // count nor writes a task.
    auto priority = priority_argument(priority_text);
    if (!priority) return call.reject_error(priority.error());
    user_acted_on(ctx, thread_id);
    answer_list(call, add_own_thread_task(ctx, thread_id,
                                          {.text = text, .description = description, .priority = *priority}));
}

void thread_task_done(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto id = TRY_ARG(call, required<std::uint64_t>("taskId"));
    auto done = TRY_ARG(call, required<bool>("done"));
    answer_list(call, thread_change(ctx, thread_id,
                                    [&](const fs::path& file) { return append_task_done(file, id, done); }));
}

void thread_task_drop(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto id = TRY_ARG(call, required<std::uint64_t>("taskId"));
    // The lambda ignores the path because drop_thread_task works from the thread's id. Going
    // through thread_change still clears the count, and still needs the path to resolve.
    answer_list(call, thread_change(ctx, thread_id,
                                    [&](const fs::path&) { return drop_thread_task(thread_id, id); }));
}

void thread_task_state(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto id = TRY_ARG(call, required<std::uint64_t>("taskId"));
    auto state = TRY_ARG(call, required<TaskState>("state"));
    answer_list(call, thread_change(ctx, thread_id,
                                    [&](const fs::path& file) { return set_task_state(file, id, state); }));
}

// Both text and description are required, unlike when adding: edit_task takes the pair, so a
// caller that changes one must send the other as well.
void thread_task_edit(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto id = TRY_ARG(call, required<std::uint64_t>("taskId"));
    auto text = TRY_ARG(call, required<std::string>("text"));
    auto description = TRY_ARG(call, required<std::string>("description"));
    answer_list(call, thread_change(ctx, thread_id, [&](const fs::path& file) {
                    return edit_task(file, id, text, description);
                }));
}

void thread_task_priority(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto id = TRY_ARG(call, required<std::uint64_t>("taskId"));
    auto priority_text = TRY_ARG(call, optional<std::string>("priority"));
    auto priority = priority_argument(priority_text);
    // Rejected here, ahead of thread_change, so that a bad priority leaves the count alone. A
    // missing one is passed on as an empty optional.
    if (!priority) return call.reject_error(priority.error());
    answer_list(call, thread_change(ctx, thread_id, [&](const fs::path& file) {
                    return set_task_priority(file, id, *priority);
                }));
}

void delivery_state_load(app::CommandCall call, Context& ctx) { call.answer(ctx.delivery.delivery_view()); }

void delivery_enable(app::CommandCall call, Context& ctx) {
    auto enabled = TRY_ARG(call, required<bool>("enabled"));
    call.answer(ctx.delivery.set_delivery_enabled(enabled));
}

// The thread's current tasks are read at this moment and handed over with the flag. The delivery
// count is not cleared here, as this does not go through thread_change.
void delivery_listen(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto listening = TRY_ARG(call, required<bool>("listening"));
    auto file = task_register_path(thread_id);
    if (!file) return call.reject_error(file.error());
    call.answer(ctx.delivery.set_thread_listening(thread_id, listening, read_task_register(*file)));
}

void task_add(app::CommandCall call, Context&) {
    auto text = TRY_ARG(call, required<std::string>("text"));
    auto description = TRY_ARG(call, optional<std::string>("description"));
    auto project = TRY_ARG(call, optional<std::string>("project"));
    auto priority_text = TRY_ARG(call, optional<std::string>("priority"));
    auto priority = priority_argument(priority_text);
    if (!priority) return call.reject_error(priority.error());
    answer_list(
        call, general_change([&](const fs::path& file) -> Result<TaskList> {
            // On success add_task gives the offset of the new entry, not the list, so the register
            // is read again for the answer. Only general tasks are given a project here; those
            // added to a thread are not.
            auto added = add_task(
                file, {.text = text, .description = description, .project = project, .priority = *priority});
            if (!added) return std::unexpected(added.error());
            return read_task_register(file);
        }));
}

void task_done(app::CommandCall call, Context&) {
    auto id = TRY_ARG(call, required<std::uint64_t>("taskId"));
    auto done = TRY_ARG(call, required<bool>("done"));
    answer_list(call, general_change([&](const fs::path& file) { return append_task_done(file, id, done); }));
}

void task_drop(app::CommandCall call, Context&) {
    auto id = TRY_ARG(call, required<std::uint64_t>("taskId"));
    answer_list(call, general_change([&](const fs::path& file) -> Result<TaskList> {
                    // Appending the drop does not return the list either, hence the second read.
                    if (auto dropped = append_task_drop(file, id); !dropped)
                        return std::unexpected(dropped.error());
                    return read_task_register(file);
                }));
}

void task_state(app::CommandCall call, Context&) {
    auto id = TRY_ARG(call, required<std::uint64_t>("taskId"));
    auto state = TRY_ARG(call, required<TaskState>("state"));
    answer_list(call, general_change([&](const fs::path& file) { return set_task_state(file, id, state); }));
}

void task_edit(app::CommandCall call, Context&) {
    auto id = TRY_ARG(call, required<std::uint64_t>("taskId"));
    auto text = TRY_ARG(call, required<std::string>("text"));
    auto description = TRY_ARG(call, required<std::string>("description"));
    answer_list(call,
                general_change([&](const fs::path& file) { return edit_task(file, id, text, description); }));
}

void task_priority(app::CommandCall call, Context&) {
    auto id = TRY_ARG(call, required<std::uint64_t>("taskId"));
    auto priority_text = TRY_ARG(call, optional<std::string>("priority"));
    auto priority = priority_argument(priority_text);
    if (!priority) return call.reject_error(priority.error());
    answer_list(call,
                general_change([&](const fs::path& file) { return set_task_priority(file, id, *priority); }));
}

void tasks_adopt(app::CommandCall call, Context& ctx) {
    auto project = TRY_ARG(call, required<std::string>("project"));
    // Without the hook the list of known roots stays empty and the adoption still runs; a hook
    // that fails stops it before the register is touched.
    std::vector<std::string> known;
    if (ctx.recent_project_roots) {
        auto roots = ctx.recent_project_roots();
        if (!roots) return call.reject_error(roots.error());
        known = std::move(*roots);
    }
    answer_list(call,
                general_change([&](const fs::path& file) { return adopt_tasks(file, project, known); }));
}

void tasks_import(app::CommandCall call, Context&) {
    auto project = TRY_ARG(call, required<std::string>("project"));
    auto content = TRY_ARG(call, required<std::string>("content"));
    auto file = app_task_register_path();
    if (!file) return call.reject_error(file.error());
    // Import and purge answer with their operation's own result, not through answer_list.
    call.answer(import_tasks_document(*file, project, content));
}

void tasks_purge(app::CommandCall call, Context&) {
    auto project = TRY_ARG(call, required<std::string>("project"));
    auto file = app_task_register_path();
    if (!file) return call.reject_error(file.error());
    call.answer(purge_project_tasks(*file, project));
}

void tasks_export(app::CommandCall call, Context& ctx) {
    auto project = TRY_ARG(call, required<std::string>("project"));
    auto file_name = TRY_ARG(call, required<std::string>("fileName"));
    auto file = app_task_register_path();
    if (!file) return call.reject_error(file.error());
    // Composed before the dialog opens, so a failure is reported without first asking for a file
    // name. What gets written is the list as it was at this point, even if tasks change while the
    // dialog is open.
    auto composed = compose_task_export(*file, project);
    if (!composed) return call.reject_error(composed.error());
    if (!ctx.choose_save_target)
        return call.reject_error(errors::io_error("could not open the save dialog: no window shell"));
    // The callback owns both the call and the composed text, since it may run after this function
    // has returned. From here on only the callback may answer, which is why the check for an unset
    // hook comes before the move.
    ctx.choose_save_target("Exportar tareas", file_name, "json", "json",
                           [call = std::move(call), composed = std::move(*composed)](
                               Result<std::optional<std::filesystem::path>> chosen) mutable {
                               if (!chosen) return call.reject_error(chosen.error());
                               // Two layers: an error in choosing rejects the call, while an empty
                               // choice means no file was picked and resolves with null, writing
                               // nothing.
                               if (!*chosen) return call.resolve_text("null");
                               call.answer(write_task_export(**chosen, composed));
                           });
}

}  // namespace tarnwick::tasks
