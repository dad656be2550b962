// The commands of orphan worktrees and of the worktree reset, and the removal job's body that the
// deletion worker runs.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "core/command_call.h"
#include "core/error.h"
#include "threads/announce.h"
#include "threads/delete_queue.h"
#include "threads/orphans/orphans.h"
#include "threads/record.h"
#include "threads/source.h"

namespace tarnwick::threads {

struct OrphansContext;

// Live holders as the assembly sees them (sessions, terminals, runs); none gives nobody.
using GatherLiveHolders = std::function<LiveHolders()>;

// The checks of a reset (one governed root, no live run of the thread, a linked worktree), then the
// reset. `runs`: the thread's live runs.
Result<void> reset_thread_worktree(const std::vector<LiveRun>& runs, const std::vector<Root>& roots);

// The command's body: scope, paths offered, the mark, the job queued.
Result<void> request_orphan_removal(projects::Cache& governance, OrphansRemoving& removing,
                                    DeleteQueue& queue, OrphanRemovalJob job);

// The job on the deletion worker: records and holders read afresh, the removal, its progress and its
// outcome announced, the mark taken back.
void remove_orphan_worktrees(OrphansRemoving& removing, const OrphanRemovalJob& job,
                             const GatherLiveHolders& holders, const StopHolder& stop_holder,
                             const EmitEvent& emit, const OrphanRunTools& tools = {});

// {projectId}: the OrphanReport, with worktrees_orphans_progress while it works.
void worktrees_orphans_list(app::CommandCall call, OrphansContext& ctx);
// {projectId, paths, confirmDirty, confirmUnmerged, confirmStopSessions, confirmAbandonRun?}: null once
// queued; worktrees_orphans_progress and worktrees_orphans_finished follow.
void worktrees_orphans_remove(app::CommandCall call, OrphansContext& ctx);
// {threadId}: null once the thread's governed worktree is back at its last commit.
void worktree_reset(app::CommandCall call, OrphansContext& ctx);

}  // namespace tarnwick::threads
