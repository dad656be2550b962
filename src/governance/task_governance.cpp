/*
 * Follows a task id to the governance worktree that serves it: register entry, development,
 * governance root, role sets of the launch plan, writer thread. Each missing link ends the walk
 * with an error. bring_trunk_into_governance walks that chain, finds the trunk ref, brings the
 * trunk in and touches the cached model only when something changed. The register and the
 * developments are read on each call, so no result of the walk is kept between calls.
 */
#include "governance/task_governance.h"

#include <algorithm>

#include "core/folders.h"
#include "core/try.h"
#include "git/flows.h"
#include "governance/thread_governance.h"
#include "governance/trunk.h"
#include "tasks/operations.h"
#include "tasks/register.h"

namespace tarnwick::governance {

Result<std::string> governance_writer_thread(const threads::Development& development,
                                             const std::vector<RoleSet>& sets) {
    // The role name and "governance" must meet in the same spec, but one set is enough: a role
    // that writes only "code" in one set and "code" and "governance" in another counts as a
    // writer. A thread without a role never does.
    auto writes_governance = [&](const std::optional<std::string>& role) {
        return role && std::ranges::any_of(sets, [&](const RoleSet& set) {
                   return std::ranges::any_of(set.roles, [&](const RoleSpec& spec) {
                       return spec.role == *role &&
                              std::ranges::find(spec.writes, "governance") != spec.writes.end();
                   });
               });
    };
    // Threads are counted, not specs: one thread whose role matches in two sets is a single
    // writer, while two threads sharing that role are ambiguous. An absent thread list reads as
    // empty and ends as missing.
    std::vector<std::string> writers;
    for (const auto& thread : development.threads.value_or(std::vector<threads::DevelopmentThread>{}))
        if (writes_governance(thread.role)) writers.push_back(thread.id);
    if (writers.empty()) return std::unexpected(errors::governance_thread_missing());
    if (writers.size() > 1) return std::unexpected(errors::governance_thread_ambiguous());
    return writers.front();
}

Result<LaunchTarget> task_launch_target(const fs::path& register_file,
                                        const std::vector<threads::Development>& developments,
                                        std::uint64_t task_id) {
    auto task = tasks::find_registered_task(register_file, task_id);
    if (!task || !task->realized) return std::unexpected(errors::task_not_realized());
    auto development = std::ranges::find(developments, *task->realized, &threads::Development::id);
    if (development == developments.end())
        return std::unexpected(errors::task_development_missing(*task->realized));
    // The list needs a name of its own because `governance` is an iterator into it and is used
    // until the return.
    const auto roots = development->roots.value_or(std::vector<threads::DevelopmentRoot>{});
    auto governance = std::ranges::find(roots, threads::Role::governance, &threads::DevelopmentRoot::role);
    if (governance == roots.end()) return std::unexpected(errors::root_missing_governance());
    auto plan = TRY(engine_launch_plan({.folder = governance->worktree}));
    // Without a plan there are no role sets, so no thread can qualify and the writer search
    // answers that the governance thread is missing.
    const auto sets = plan ? plan->sets : std::vector<RoleSet>{};
    auto writer = TRY(governance_writer_thread(*development, sets));
    return LaunchTarget{std::move(writer), governance->worktree};
}

Result<GovernanceContext> assemble_governance_context(threads::ThreadWithRoots thread) {
    auto governance = std::ranges::find(thread.roots, threads::Role::governance, &threads::Root::role);
    if (governance == thread.roots.end()) return std::unexpected(errors::root_missing_governance());
    GovernanceContext context{.thread = {}, .governance_root = governance->worktree, .governed_roots = {}};
    // Roots with neither the governance nor the governed role are left out here but stay reachable
    // through context.thread.
    for (const auto& root : thread.roots)
        if (root.role == threads::Role::governed) context.governed_roots.push_back(root);
    // The move comes last: `governance` and the loop above both read thread.roots, which is
    // emptied by it.
    context.thread = std::move(thread);
    return context;
}

Result<GovernanceContext> thread_governance_context(const threads::ThreadSource& threads,
                                                    std::uint64_t task_id) {
    auto catalog = TRY(threads::list_developments(TRY(app::developments_dir())));
    auto register_file = TRY(tasks::app_task_register_path());
    auto target = TRY(task_launch_target(register_file, catalog.developments, task_id));
    // Only the target's thread id is carried on; the governance root is taken again from the roots
    // of the loaded thread.
    return assemble_governance_context(TRY(threads::load_thread_with_roots(threads, target.thread_id)));
}

nlohmann::ordered_json to_json(const BringTrunkResult& result) {
    return {
        {"changed", result.changed}, {"trunk", result.trunk}, {"keptBranchSide", result.kept_branch_side}};
}

Result<BringTrunkResult> bring_trunk_into_governance(projects::Cache& cache,
                                                     const app::events::EmitEvent& emit,
                                                     const threads::ThreadSource& threads,
                                                     std::uint64_t task_id) {
    auto context = TRY(thread_governance_context(threads, task_id));
    auto trunk = trunk_ref_for_repo(
        {context.governance_root, context.thread.roots, context.thread.thread.development_id}, &cache);
    // Without a ref the call ends here, before the worktree is touched.
    if (!trunk)
        return std::unexpected(
            errors::git_error("bringing the trunk in: the governance repository has neither origin/<trunk> "
                              "nor a local <trunk>, "
                              "so there is nothing to bring in"));
    auto brought = TRY(git::bring_trunk_in(context.governance_root, *trunk));
    // The root is passed as root.string(), the same form under which resolve_task_scope and
    // governance_done_verdict ask the cache for the model, so the entry dropped is the one they
    // would read.
    if (brought.changed) governance_root_changed(cache, emit, context.governance_root.string());
    return BringTrunkResult{brought.changed, brought.trunk, std::move(brought.clashes)};
}

}  // namespace tarnwick::governance
