/*
 * Creates the thread for a development's developer role and ties it into the development.
 * task_development_thread gathers the facts under a claim on the task: the development, the free
 * role, the agent profile and the description. It then passes them to create_development_thread,
 * which creates the thread, records it in the development, and has the engine write its
 * instructions. The order matters for failures: the thread is undone only if that first record
 * cannot be written, and it stays in place after any later error.
 */
#include "chain/development_thread.h"

#include <system_error>

#include "chain/requirement.h"
#include "chain/roles.h"
#include "chain/task_repository.h"
#include "core/folders.h"
#include "core/try.h"
#include "engine/launch_plans.h"
#include "governance/task_governance.h"
#include "runs/start.h"
#include "tasks/operations.h"
#include "tasks/register.h"
#include "threads/creation.h"
#include "threads/developments/development_launch.h"
#include "threads/listing.h"

namespace tarnwick::chain {

namespace {

// The first match across all sets wins. An empty text means the plan has no such role or gives it
// no display text; create_development_thread therefore passes the role itself along when it builds
// the name.
std::string role_display_text(const std::vector<governance::RoleSet>& sets, const std::string& role) {
    for (const auto& set : sets)
        for (const auto& spec : set.roles)
            if (spec.role == role) return spec.display;
    return {};
}

}  // namespace

Result<threads::ThreadRecord> create_development_thread(threads::ThreadRegistry& registry,
                                                        const DevelopmentThreadRequest& request) {
    const auto name =
        threads::collapsed_text_or(request.role_display, request.role, request.development.name);
    auto thread =
        TRY(threads::create_development_thread(registry, request.threads_folder, name, request.description,
                                               request.agent_profile_id, request.development.id));
    // Works on a copy, as the request is const. The thread list is optional, so a development
    // without one starts from an empty list.
    auto development = request.development;
    auto entries = development.threads.value_or(std::vector<threads::DevelopmentThread>{});
    entries.push_back({thread.id, request.role, std::nullopt});
    development.threads = entries;
    // Without this record the development would not know its thread, so a failed write takes the
    // thread back: first out of the registry, then its JSON file. A file that is already gone sets
    // no error code and counts as removed. If either step fails, the caller gets
    // rollback_incomplete instead of the plain write error.
    if (auto written = threads::write_development(request.developments_folder, development); !written) {
        auto forgotten = registry.remove_thread(thread.id);
        std::error_code ec;
        fs::remove(request.threads_folder / (thread.id + ".json"), ec);
        if (forgotten && !ec) return std::unexpected(written.error());
        return std::unexpected(
            errors::rollback_incomplete(written.error(), {"el registro del hilo «" + request.role + "» (" +
                                                          thread.id + "): " + written.error().message()}));
    }
    // From here on the thread is registered and listed in the development. Errors no longer undo
    // it; they carry its id so the caller can still find it.
    const auto unwritable = [&](const std::string& reason) {
        return std::unexpected(errors::thread_instructions_unwritable(thread.id, reason));
    };
    // The plan's content is not used here. An engine error and an empty plan are told apart: the
    // empty one means the folder is not a governance repository.
    auto plan = governance::engine_launch_plan({.folder = request.governed_root,
                                                .set = development.set_id,
                                                .artifact = std::nullopt,
                                                .id = std::nullopt,
                                                .title = std::nullopt});
    if (!plan) return unwritable(plan.error().message());
    if (!*plan)
        return unwritable(
            errors::engine_failed(request.governed_root.string() + " is not a governance repository")
                .message());
    auto instructions = governance::engine_launch_instructions({.folder = request.governed_root,
                                                                .set = development.set_id.value_or(""),
                                                                .threads = {{request.role, thread.id}},
                                                                .worktrees = {},
                                                                .review_rounds = std::nullopt});
    if (!instructions) return unwritable(instructions.error().message());
    // The engine answers with a list of files, so the one for this thread is matched by id and its
    // path stored in the matching development entry. The development is then written a second time
    // to keep that path.
    for (const auto& file : instructions->files)
        if (file.thread_id == thread.id)
            for (auto& entry : *development.threads)
                if (entry.id == thread.id) entry.instructions = file.path;
    if (auto written = threads::write_development(request.developments_folder, development); !written)
        return unwritable(written.error().message());
    return thread;
}

Result<threads::ThreadRecord> task_development_thread(threads::ThreadRegistry& registry,
                                                      const std::shared_ptr<TaskLaunches>& launches,
                                                      std::uint64_t task_id, const std::string& identifier) {
    // Never read again, but the variable holds the claim until the function returns, through the
    // creation of the thread as well.
    auto claim = TRY(claim_task_launch(launches, task_id, std::nullopt));
    const auto developments_folder = TRY(app::developments_dir());
    auto listed = TRY(threads::list_developments(developments_folder));
    const auto register_file = TRY(tasks::app_task_register_path());
    auto target = TRY(governance::task_launch_target(register_file, listed.developments, task_id));
    auto task = tasks::find_registered_task(register_file, task_id);
    // A task's realized value is the id of the development that carries it out. A task without
    // one, and one whose development is not in the list, give the same error.
    if (!task || !task->realized) return std::unexpected(errors::task_not_realized());
    auto development = std::ranges::find(listed.developments, *task->realized, &threads::Development::id);
    if (development == listed.developments.end()) return std::unexpected(errors::task_not_realized());
    auto plan = TRY(governance::engine_launch_plan({.folder = target.governance_root}));
    // A repository without a plan is no error at this point: the role is then looked for with an
    // empty list of sets.
    const auto sets = plan ? plan->sets : std::vector<governance::RoleSet>{};
    auto role = TRY(developer_role_of_plan(*development, sets));
    // A role holds one thread at most, so an existing entry ends the command before anything is
    // created. The error names the thread that has the role.
    for (const auto& entry : development->threads.value_or(std::vector<threads::DevelopmentThread>{}))
        if (entry.role == role) return std::unexpected(errors::development_role_taken(entry.id));
    // The launch target's thread supplies the agent profile, and its roots lead to the governed
    // worktree. That worktree is where the new thread's instructions are made, while the plan and
    // requirement above and below are read from target.governance_root.
    auto loaded = TRY(threads::load_thread_with_roots(registry, target.thread_id));
    auto governed = TRY(runs::governed_root(loaded.roots));
    auto requirement = model_requirement_for_run(target.governance_root, identifier);
    const auto description = compose_requirement_text(identifier, task->text, task->description, requirement);
    // The TRY inside the braces can still return early, but it runs before the call, so no thread
    // exists yet if the folder cannot be had.
    return create_development_thread(registry, {.development = *development,
                                                .role = role,
                                                .role_display = role_display_text(sets, role),
                                                .description = description,
                                                .agent_profile_id = loaded.thread.agent_profile_id,
                                                .governed_root = governed.worktree,
                                                .threads_folder = TRY(app::threads_dir()),
                                                .developments_folder = developments_folder});
}

}  // namespace tarnwick::chain
