/*
 * Answers the commands that list and remove orphan worktrees and the one that resets a thread's
 * worktree. Each command reads its arguments first and leaves the slow work to the runtime's
 * blocking pool, where the call is answered. A removal goes further: request_orphan_removal checks
 * it, marks the project and queues the job, and remove_orphan_worktrees runs that job and takes
 * the mark back. The mark keeps a second removal of the same project out in the meantime.
 */
#include "threads/orphans/orphan_commands.h"

#include <string>

#include "core/error_log.h"
#include "core/try.h"
#include "git/paths.h"
#include "git/queries.h"
#include "git/reset.h"
#include "threads/listing.h"
#include "threads/orphans/context.h"

namespace tarnwick::threads {

Result<void> reset_thread_worktree(const std::vector<LiveRun>& runs, const std::vector<Root>& roots) {
    const Root* governed = nullptr;
    for (const auto& root : roots) {
        if (root.role != Role::governed) continue;
        // Two governed roots leave no single tree to reset, so the second one ends the call
        // instead of the first being taken.
        if (governed) return std::unexpected(errors::governed_root_ambiguous());
        governed = &root;
    }
    if (!governed) return std::unexpected(errors::governed_root_missing());
    if (!runs.empty()) return std::unexpected(errors::worktree_reset_live(runs.front().kind));
    const fs::path worktree(governed->worktree);
    // A repository's main checkout named as the governed root is refused here, before anything is
    // changed.
    if (!TRY(git::is_linked_worktree(worktree)))
        return std::unexpected(errors::worktree_not_managed(git::path_display(worktree)));
    return git::reset_worktree(worktree);
}

Result<void> request_orphan_removal(projects::Cache& governance, OrphansRemoving& removing,
                                    DeleteQueue& queue, OrphanRemovalJob job) {
    // Only the project id of the incoming scope is used; the rest is resolved here, and an unknown
    // or closed project ends the request.
    job.scope = TRY(resolve_orphan_scope(governance, job.scope.project_id));
    for (const auto& path : job.paths)
        if (!managed_worktree_name(job.scope, fs::path(path)))
            return std::unexpected(errors::orphan_not_offered(path));
    // Copied because the job is moved into the queue while the id is still needed for a failed
    // send.
    const auto project_id = job.scope.project_id;
    // The mark comes before the send: otherwise the worker could finish and unmark first, and the
    // late mark would stay and block later removals. A failed send takes it back, since no job
    // will.
    TRY(removing.mark(project_id));
    if (auto sent = queue.send(std::move(job)); !sent) {
        removing.unmark(project_id);
        return std::unexpected(sent.error());
    }
    return {};
}

void remove_orphan_worktrees(OrphansRemoving& removing, const OrphanRemovalJob& job,
                             const GatherLiveHolders& holders, const StopHolder& stop_holder,
                             const EmitEvent& emit, const OrphanRunTools& tools) {
    const auto& project_id = job.scope.project_id;
    OrphanRemovalOutcome outcome;
    // Records that cannot be read become a refusal and not an early return, so the finished event
    // and the unmark below happen on this path too.
    if (auto records = load_worktree_owner_records(); !records) {
        outcome.refusal = "the records could not be read: " + records.error().message();
    } else {
        const auto live = holders ? holders() : LiveHolders{};
        outcome = execute_orphan_removal(
            job, *records, live, stop_holder,
            [&](const OrphanProgress& step) {
                announce(emit, kOrphansProgress, orphan_progress_json(project_id, step).dump());
            },
            tools);
    }
    announce(emit, kOrphansFinished, orphan_outcome_json(project_id, outcome).dump());
    removing.unmark(project_id);
}

void worktrees_orphans_list(app::CommandCall call, OrphansContext& ctx) {
    auto project_id = TRY_ARG(call, required<std::string>("projectId"));
    ctx.runtime.spawn_blocking([call = std::move(call), &governance = ctx.governance,
                                holders = ctx.live_holders, tools = ctx.orphan_runs, project_id]() mutable {
        // The inner lambda gives TRY something to return from, so a failure still reaches
        // call.answer below.
        auto report = [&]() -> Result<nlohmann::ordered_json> {
            auto scope = TRY(resolve_orphan_scope(governance, project_id));
            auto records = TRY(load_worktree_owner_records());
            const auto live = holders ? holders() : LiveHolders{};
            const auto emit = app::events::app_events();
            return to_json(build_orphan_report(
                scope, records, live,
                [&](const OrphanProgress& step) {
                    announce(emit, kOrphansProgress, orphan_progress_json(project_id, step).dump());
                },
                tools));
        }();
        call.answer(report);
    });
}

void worktrees_orphans_remove(app::CommandCall call, OrphansContext& ctx) {
    OrphanRemovalJob job;
    job.scope.project_id = TRY_ARG(call, required<std::string>("projectId"));
    job.paths = TRY_ARG(call, required<std::vector<std::string>>("paths"));
    job.confirm_dirty = TRY_ARG(call, required<bool>("confirmDirty"));
    job.confirm_unmerged = TRY_ARG(call, required<bool>("confirmUnmerged"));
    job.confirm_stop_sessions = TRY_ARG(call, required<bool>("confirmStopSessions"));
    job.confirm_abandon_run = TRY_ARG(call, optional<bool>("confirmAbandonRun")).value_or(false);
    // ctx is captured by reference, so it has to outlive the jobs in the pool.
    ctx.runtime.spawn_blocking([call = std::move(call), &ctx, job = std::move(job)]() mutable {
        call.answer(request_orphan_removal(ctx.governance, ctx.orphans_removing, ctx.queue, std::move(job)));
    });
}

void worktree_reset(app::CommandCall call, OrphansContext& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    ctx.runtime.spawn_blocking([call = std::move(call), &ctx, thread_id]() mutable {
        auto done = [&]() -> Result<void> {
            auto loaded = TRY(load_thread_with_roots(ctx.threads, thread_id));
            // Only live runs of this thread stand in the way of the reset; runs of other threads
            // are left out here.
            std::vector<LiveRun> runs;
            if (ctx.live_holders)
                for (auto& run : ctx.live_holders().runs)
                    if (run.thread_id == thread_id) runs.push_back(std::move(run));
            return reset_thread_worktree(runs, loaded.roots);
        }();
        call.answer(done);
    });
}

}  // namespace tarnwick::threads
