/*
 * Carries the project commands to the registry, the stored project states and the governance
 * model, and answers or rejects each call. Where a state or topology is read and then changed
 * here, both steps run under one hold of the operations lock, so two calls cannot act on the same
 * old value. Changes are announced by project id after the operation has succeeded, and a lock
 * taken here is released by then. Work that belongs to a window, such as opening, retitling and
 * ending terminals, goes through the callbacks of Context.
 */
#include "projects/commands.h"

#include "core/error_log.h"
#include "core/events.h"
#include "core/shared_ops.h"
#include "core/try.h"
#include "core/wire.h"
#include "machine/preferences.h"
#include "projects/engine_model.h"
#include "projects/governed_create.h"
#include "projects/operations.h"
#include "projects/project_file.h"
#include "projects/publication.h"
#include "projects/recents.h"
#include "projects/stellwort_move.h"
#include "projects/topology.h"
#include "tasks/transfer.h"

namespace tarnwick::projects {
namespace {

void announce(std::vector<std::string> ids) {
    announce_projects_changed(app::events::app_events(), std::move(ids));
}

// Shared end of the two creating commands; the creation has already run as an argument. A failed
// one passes straight through, with no window asked for and nothing announced.
Result<ProjectSummary> show_created(Context& ctx, std::string_view label, Result<ProjectSummary> created,
                                    bool new_window) {
    if (!created) return created;
    // The project exists whatever the window answers; the window's error is the answer.
    auto shown = ctx.show_new_project(label, *created, new_window);
    // Announced before the window's answer is looked at, so a project that could not be shown is
    // still made known.
    announce({created->id});
    if (!shown) return std::unexpected(shown.error());
    return created;
}

// A folder without any of the files a model is made from is no governance repository, and the
// maker's tool being missing or too old says nothing more about it: a project without a governance
// repository has its topology on a machine without the tool.
ModelLookup models_of_project_roots(Context& ctx) {
    return [&ctx](const fs::path& folder) -> Result<std::optional<GovernanceModel>> {
        auto model = governance_model_cached(ctx.governance, folder.string());
        if (model) return model;
        // Other errors go out unchanged. So do these two when the folder has the files of a model:
        // it may then be a governance repository that cannot be read at the moment, which is not
        // the same as none.
        const auto kind = model.error().kind();
        if ((kind == ErrorKind::engine_unavailable || kind == ErrorKind::engine_too_old) &&
            !model_fingerprint(folder))
            return std::optional<GovernanceModel>{};
        return model;
    };
}

// None is an answer here, not an error. The caller decides: project_topology gives the default
// topology and project_topology_set refuses.
Result<std::optional<fs::path>> project_governance_root(Context& ctx, std::string_view project_id) {
    auto roots = TRY(project_root_paths(ctx.projects, project_id));
    return find_governance_root(roots, models_of_project_roots(ctx));
}

Result<std::optional<std::string>> project_of_thread(std::string_view thread_id) {
    for (const auto& state : TRY(list_project_states())) {
        for (const auto& id : state.thread_ids)
            if (id == thread_id) return std::optional<std::string>(state.id);
    }
    return std::optional<std::string>{};
}

std::string bootstrap_mark_text(const std::optional<BootstrapStage>& stage) {
    return stage ? std::string(to_text(*stage)) : std::string("absent");
}

}  // namespace

// Expects the caller to hold the operations lock, as close_project does. The live work is read
// first and handed on together with confirm_live and a callback that stops it, so the decision
// rests with mark_project_closed.
Result<void> close_project_held(ProjectRegistry& projects, std::string_view id, bool confirm_live) {
    auto live = TRY(projects.live_work(id));
    return mark_project_closed(projects, id, confirm_live, live, [&projects](std::string_view project_id) {
        projects.stop_live_work(project_id);
        return Result<void>{};
    });
}

// The inner block ends this hold of the lock before the announcement, so a listener that calls
// back into the projects does not have to wait for it.
Result<void> close_project(ProjectRegistry& projects, std::string_view id, bool confirm_live) {
    {
        auto held = TRY(projects.lock_operations());
        TRY_VOID(close_project_held(projects, id, confirm_live));
    }
    announce({std::string(id)});
    return {};
}

// The registry is asked first and the stored state second, so a project that is not registered
// still has its folders. project_missing comes when neither knows the id. The root is first in the
// list, then the externals in declared order.
Result<std::vector<fs::path>> project_root_paths(ProjectRegistry& projects, std::string_view id) {
    std::optional<fs::path> root;
    TRY(projects.with_projects([&](std::vector<RegisteredProject>& list) {
        for (const auto& project : list)
            if (project.id == id) root = project.root;
        return true;
    }));
    if (!root) {
        auto state = TRY(load_project_state(id));
        if (!state) return std::unexpected(errors::project_missing(std::string(id)));
        root = fs::path(state->root);
    }
    std::vector<fs::path> roots{*root};
    if (auto declared = read_project_file(*root))
        for (const auto& external : declared->externals)
            roots.push_back(resolve_declared_path(*root, external.path));
    return roots;
}

void projects_list(app::CommandCall call, Context& ctx) {
    // A failure to get the known threads rejects the call; it is not taken as an empty set.
    auto known = ctx.known_thread_ids();
    if (!known) return call.reject_error(known.error());
    call.answer(list_projects(ctx.projects, *known));
}

void projects_recent(app::CommandCall call, Context&) { call.answer(recent_projects()); }

void projects_claimed_threads(app::CommandCall call, Context& ctx) {
    auto known = ctx.known_thread_ids();
    if (!known) return call.reject_error(known.error());
    call.answer(claimed_thread_ids(*known));
}

void project_open(app::CommandCall call, Context& ctx) {
    auto label = TRY_ARG(call, window());
    auto root = TRY_ARG(call, required<app::AbsolutePath>("root"));
    auto opened = ctx.open_in_window(label, root.path);
    if (!opened) return call.reject_error(opened.error());
    // Just this member is answered. A value that is no object, such as null, goes back as it
    // stands, without the trust mark.
    auto project = (*opened)["project"];
    // The page asks "Trust this folder?" when this is false.
    if (project.is_object()) project["trusted"] = machine::folder_is_trusted(root.path);
    call.answer(Result<nlohmann::ordered_json>(std::move(project)));
}

void project_trust_list(app::CommandCall call, Context&) {
    call.answer(Result<nlohmann::ordered_json>(nlohmann::ordered_json(machine::load_trusted_folders())));
}

void project_trust_set(app::CommandCall call, Context& ctx) {
    auto path = TRY_ARG(call, required<app::AbsolutePath>("path"));
    auto trusted = TRY_ARG(call, required<bool>("trusted"));
    // From here on the path is the one set_folder_trust answered with, not the argument: the
    // answer, the callback and the event agree on it.
    auto kept = machine::set_folder_trust(path.path, trusted);
    if (!kept) return call.reject_text(kept.error().message());
    nlohmann::ordered_json answer{{"path", kept->string()}, {"trusted", trusted}};
    if (ctx.trust_changed) ctx.trust_changed(*kept);
    // The trust is stored by now, so a failed event is logged and the call still succeeds.
    if (auto sent = app::events::app_events()("project_trust_changed", app::to_wire(answer)); !sent)
        app::log_error("[ipc] project_trust_changed could not be emitted: " + sent.error());
    call.answer(Result<nlohmann::ordered_json>(std::move(answer)));
}

void project_close(app::CommandCall call, Context& ctx) {
    auto label = TRY_ARG(call, window());
    auto id = TRY_ARG(call, required<std::string>("id"));
    auto confirm_live = TRY_ARG(call, required<bool>("confirmLive"));
    call.answer(ctx.close_in_window(label, id, confirm_live));
}

void project_recent_forget(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    call.answer(forget_recent_project(app::events::app_events(), ctx.projects, id));
}

void project_reveal(app::CommandCall call, Context&) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    call.answer(reveal_project(id));
}

void project_create(app::CommandCall call, Context& ctx) {
    auto label = TRY_ARG(call, window());
    auto name = TRY_ARG(call, required<std::string>("name"));
    // The foundational document and the root are paths: the tool would resolve relative ones against
    // the program's working folder.
    auto foundational = TRY_ARG(call, required<app::AbsolutePath>("foundational"));
    auto root = TRY_ARG(call, required<app::AbsolutePath>("root"));
    auto new_window = TRY_ARG(call, optional<bool>("newWindow")).value_or(false);
    // Fetched before the creation, so a failure here leaves nothing half made.
    auto known = ctx.known_thread_ids();
    if (!known) return call.reject_error(known.error());
    call.answer(show_created(
        ctx, label,
        create_governed_project(ctx.projects, name, foundational.path.string(), root.path, *known),
        new_window));
}

void project_create_from_repository(app::CommandCall call, Context& ctx) {
    auto label = TRY_ARG(call, window());
    auto url = TRY_ARG(call, required<std::string>("url"));
    auto destination = TRY_ARG(call, required<app::AbsolutePath>("destination"));
    auto new_window = TRY_ARG(call, optional<bool>("newWindow")).value_or(false);
    auto known = ctx.known_thread_ids();
    if (!known) return call.reject_error(known.error());
    call.answer(show_created(
        ctx, label,
        create_project_from_repository(ctx.projects, url, destination.path, ctx.known_paths, *known),
        new_window));
}

void project_update(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    // An argument left out leaves its field without a value, which differs from an empty text that
    // was sent: update_project can tell the two apart.
    ProjectUpdate update;
    update.name = TRY_ARG(call, optional<std::string>("name"));
    update.description = TRY_ARG(call, optional<std::string>("description"));
    update.agent_profile_id = TRY_ARG(call, optional<std::string>("agentProfileId"));
    auto view = read_view_argument(call.args.value(), call.name());
    if (!view) return call.reject_text(view.error().message());
    update.view = *view;
    update.externals = TRY_ARG(call, optional<std::vector<std::string>>("externals"));
    update.trunk = TRY_ARG(call, optional<std::string>("trunk"));
    update.auto_propose = TRY_ARG(call, optional<bool>("autoPropose"));
    update.delegate_off = TRY_ARG(call, optional<bool>("delegateOff"));
    auto known = ctx.known_thread_ids();
    if (!known) return call.reject_error(known.error());
    auto updated = update_project(ctx.projects, id, update, *known);
    if (!updated) return call.reject_error(updated.error());
    // The title takes the name from the updated summary, not from the argument, and is left alone
    // when the call sent no name.
    if (update.name) ctx.retitle_window(id, updated->name);
    announce({id});
    call.answer(updated);
}

void project_delete(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    auto delete_files = TRY_ARG(call, required<bool>("deleteFiles"));
    // A failed removal ends the call before the window's terminals are ended, so the project that
    // remains keeps them.
    if (auto removed = remove_project(ctx.projects, id, delete_files); !removed)
        return call.reject_error(removed.error());
    ctx.end_window_terminals(id);
    announce({id});
    call.answer(Result<void>{});
}

void project_move_thread(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto project_id = TRY_ARG(call, optional<std::string>("projectId"));
    // The former project is read before the move, because afterwards the states name the new one.
    // The same lock covers both, and it is released when the lambda returns.
    auto former = [&]() -> Result<std::optional<std::string>> {
        auto held = TRY(ctx.projects.lock_operations());
        auto listed = TRY(project_of_thread(thread_id));
        TRY_VOID(move_thread_to_project(thread_id, project_id));
        return listed;
    }();
    if (!former) return call.reject_error(former.error());
    // Moving from "a" to "b" announces both, moving out of "a" with no target announces "a", and a
    // thread without a project on either side gives an empty list.
    std::vector<std::string> ids;
    if (*former) ids.push_back(**former);
    if (project_id) ids.push_back(*project_id);
    announce(std::move(ids));
    call.answer(Result<void>{});
}

void project_topology(app::CommandCall call, Context& ctx) {
    auto project_id = TRY_ARG(call, required<std::string>("projectId"));
    // The lock stays held from finding the folder to reading it, so a project_topology_set cannot
    // fall in between.
    auto topology = [&]() -> Result<Topology> {
        auto held = TRY(ctx.projects.lock_operations());
        auto root = TRY(project_governance_root(ctx, project_id));
        if (!root) return default_topology();
        return read_project_topology(*root);
    }();
    call.answer(topology);
}

void project_topology_set(app::CommandCall call, Context& ctx) {
    auto project_id = TRY_ARG(call, required<std::string>("projectId"));
    auto residence = read_residence_argument(call.args.value(), call.name());
    if (!residence) return call.reject_text(residence.error().message());
    auto change = [&]() -> Result<TopologyWrite> {
        auto held = TRY(ctx.projects.lock_operations());
        auto root = TRY(project_governance_root(ctx, project_id));
        if (!root) return std::unexpected(errors::no_governance_root(project_id));
        return write_topology_residence(*root, *residence);
    }();
    call.answer(change);
}

// Works on a folder alone, without a project id, the registry or the lock. Unlike
// models_of_project_roots it passes on the error of a missing or too old tool, whatever the folder
// holds.
void root_topology(app::CommandCall call, Context& ctx) {
    auto root = TRY_ARG(call, required<app::AbsolutePath>("root"));
    auto topology = [&]() -> Result<Topology> {
        auto model = TRY(governance_model_cached(ctx.governance, root.path.string()));
        if (!model) return default_topology();
        return read_project_topology(root.path);
    }();
    call.answer(topology);
}

// Claims first and makes the thread second: the mark goes from pending to launched under the lock,
// so of two calls at once the second finds launched and gets none. The answer is the thread, none
// when nothing was pending, or an error.
Result<std::optional<nlohmann::ordered_json>> claim_bootstrap(Context& ctx, std::string_view id,
                                                              std::string_view agent_profile_id) {
    fs::path root;
    {
        auto held = TRY(ctx.projects.lock_operations());
        auto state = TRY(load_project_state(id));
        if (!state || state->bootstrap != BootstrapStage::pending)
            return std::optional<nlohmann::ordered_json>{};
        state->bootstrap = BootstrapStage::launched;
        TRY_VOID(save_project_state(*state));
        root = state->root;
    }
    auto thread = ctx.create_bootstrap_thread(id, root, agent_profile_id);
    if (!thread) {
        // No thread came of the claim: the bootstrap is still to be launched.
        auto restored = [&]() -> Result<void> {
            auto held = TRY(ctx.projects.lock_operations());
            // The lock was free while the thread was being made, so the state is loaded afresh:
            // saving the earlier copy would undo what others wrote in between. A mark that has
            // moved on from launched is left alone.
            auto state = TRY(load_project_state(id));
            if (!state || state->bootstrap != BootstrapStage::launched) return {};
            state->bootstrap = BootstrapStage::pending;
            return save_project_state(*state);
        }();
        // A failed restoring is logged and the thread's error stays the answer. The log matters
        // because a mark left at launched makes later claims answer none.
        if (!restored)
            app::log_error("[projects] the bootstrap mark of '" + std::string(id) +
                           "' stays launched although no thread was made: " + restored.error().message());
        return std::unexpected(thread.error());
    }
    return std::optional<nlohmann::ordered_json>(std::move(*thread));
}

void project_bootstrap_claim(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    auto profile = TRY_ARG(call, required<std::string>("agentProfileId"));
    auto claimed = claim_bootstrap(ctx, id, profile);
    if (claimed && *claimed) announce({id});
    call.answer(claimed);
}

// Expects `tasks` to have the shape project_bootstrap_tasks_add checks, since the typed reads
// below throw on other types. The checks on the tasks come first, then the model is read without
// the lock, then the mark is tested under it. That lock ends with the function, so a pass is no
// claim and the caller tests the mark again.
Result<void> check_bootstrap_tasks(Context& ctx, std::string_view id, const nlohmann::json& tasks) {
    auto refuse = [](std::string reason) {
        return std::unexpected(errors::bootstrap_tasks_refused(std::move(reason)));
    };
    if (tasks.size() != 4) return refuse("expected 4 tasks and got " + std::to_string(tasks.size()));
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const std::string number = "task " + std::to_string(i + 1);
        const std::string title = app::trimmed(tasks[i]["title"].get<std::string>());
        const auto& description = tasks[i]["description"].get_ref<const std::string&>();
        if (title.empty()) return refuse(number + ": the title is empty");
        // Counts the bytes of the trimmed title, not characters: 500 pass, 501 do not, and 300
        // letters "é" in UTF-8 make 600. The description is measured as sent and may be empty.
        if (title.size() > 500) return refuse(number + ": the title is longer than 500");
        if (description.size() > 32000) return refuse(number + ": the description is longer than 32000");
    }
    auto state = TRY(load_project_state(id));
    if (!state) return refuse("the project has no machine state");
    auto model = engine_model(state->root);
    if (!model) return refuse("the model could not be read: " + model.error().message());
    if (!*model) return refuse("the project's root is not a governance repository");
    // The model's status is its project's (a written-back model always has one).
    auto status = (**model)["project"].value("status", nlohmann::ordered_json());
    // A status that is no text is shown as its JSON, so a missing one reads as null in the
    // refusal.
    const std::string status_text = status.is_string() ? status.get<std::string>() : status.dump();
    if (status_text != "active")
        return refuse("the bootstrap is not done: the model says status «" + status_text + "», not «active»");
    auto held = TRY(ctx.projects.lock_operations());
    // Replaces the first copy, which served to find the root and may be out of date after the
    // model was read.
    state = TRY(load_project_state(id));
    if (!state) return refuse("the project has no machine state");
    if (state->bootstrap != BootstrapStage::launched)
        return refuse("not offered: the bootstrap mark is " + bootstrap_mark_text(state->bootstrap));
    return {};
}

void project_bootstrap_tasks_add(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    auto tasks = TRY_ARG(call, required<nlohmann::json>("tasks"));
    // A list of {title, description} texts, or the call fails before any work.
    bool shaped = tasks.is_array();
    // `shaped` stands first in the chain, so after one misfit no further members are read. An
    // empty list gets through here and is refused later by the count of 4.
    for (const auto& task : tasks)
        shaped = shaped && task.is_object() && task.contains("title") && task["title"].is_string() &&
                 task.contains("description") && task["description"].is_string();
    if (!shaped)
        return call.reject_text(
            "invalid args `tasks` for command `project_bootstrap_tasks_add`: expected a list of "
            "objects with the texts `title` and `description`");
    auto added = [&]() -> Result<tasks::ImportAnswer> {
        const auto general_list = TRY(tasks::app_task_register_path());
        TRY_VOID(check_bootstrap_tasks(ctx, id, tasks));
        std::vector<tasks::ImportedTask> imported;
        for (const auto& task : tasks)
            imported.push_back({.title = app::trimmed(task["title"].get<std::string>()),
                                .description = task["description"].get<std::string>()});
        // The mark is checked again under the lock the addition holds: of two calls, one adds.
        auto held = TRY(ctx.projects.lock_operations());
        auto state = TRY(load_project_state(id));
        if (!state)
            return std::unexpected(errors::bootstrap_tasks_refused("the project has no machine state"));
        if (state->bootstrap != BootstrapStage::launched)
            return std::unexpected(errors::bootstrap_tasks_refused("not offered: the bootstrap mark is " +
                                                                   bootstrap_mark_text(state->bootstrap)));
        auto answer = TRY(tasks::add_imported_tasks(general_list, id, imported,
                                                    "el alta de las tareas que siguen al bootstrap"));
        // The mark moves on after the tasks are in: a failed addition leaves it at launched, and
        // the call can be made again.
        state->bootstrap = BootstrapStage::tasks_added;
        TRY_VOID(save_project_state(*state));
        return answer;
    }();
    if (added) announce({id});
    call.answer(added);
}

void project_repository_probe(app::CommandCall call, Context&) {
    auto url = TRY_ARG(call, required<std::string>("url"));
    call.answer(probe_remote_repository(url));
}

void project_import_probe(app::CommandCall call, Context& ctx) {
    auto root = TRY_ARG(call, required<app::AbsolutePath>("root"));
    call.answer(probe_import(ctx.projects, root.path));
}

void project_import_apply(app::CommandCall call, Context& ctx) {
    auto root = TRY_ARG(call, required<app::AbsolutePath>("root"));
    auto known = ctx.known_thread_ids();
    if (!known) return call.reject_error(known.error());
    auto imported = import_project(ctx.projects, root.path, *known);
    // The id comes from the import's answer, as the call names a folder and not a project.
    if (imported) announce({imported->project.id});
    call.answer(imported);
}

void import_folder_check(app::CommandCall call, Context&) {
    auto path = TRY_ARG(call, required<app::AbsolutePath>("path"));
    auto remote = TRY_ARG(call, required<std::string>("remote"));
    call.answer(check_import_folder(path.path, remote));
}

void import_repository_clone(app::CommandCall call, Context& ctx) {
    auto project_id = TRY_ARG(call, required<std::string>("projectId"));
    auto repo_id = TRY_ARG(call, required<std::string>("repoId"));
    auto destination = TRY_ARG(call, required<app::AbsolutePath>("destination"));
    auto cloned =
        import_declared_repository(ctx.projects, project_id, repo_id, destination.path, ctx.known_paths);
    // The success value is JSON text already written, so it goes out through resolve_text and the
    // error is handled apart.
    if (!cloned) return call.reject_error(cloned.error());
    call.resolve_text(write_clone_path_json(*cloned));
}

}  // namespace tarnwick::projects
