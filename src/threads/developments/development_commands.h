// The development commands of a project: a development made, a thread wrapped into one, its
// deletion queued; and those that read or edit a stored development: its name and pieces, the checks
// before it is retired, the proposal of a governed root, and the pending work of one of its threads.
#pragma once

#include "core/command_call.h"
#include "threads/developments/context.h"

namespace tarnwick::threads {

void development_create(app::CommandCall call, DevelopmentsContext& ctx);
void development_wrap_thread(app::CommandCall call, DevelopmentsContext& ctx);
void development_delete(app::CommandCall call, DevelopmentsContext& ctx);
// {developmentId, name}: the renamed development.
void development_rename(app::CommandCall call, DevelopmentsContext& ctx);
// {developmentId, pieces}: the development with its new pieces.
void development_set_pieces(app::CommandCall call, DevelopmentsContext& ctx);
// {developmentId}: [{root, dirty}] in root order.
void development_dirty_check(app::CommandCall call, DevelopmentsContext& ctx);
// {developmentId}: [{repo, merged, ahead, branch, into, unknown, gone}] in root order.
void development_merge_check(app::CommandCall call, DevelopmentsContext& ctx);
// {projectId, developmentId, repository, title, body}: {output, governance}.
void development_propose(app::CommandCall call, DevelopmentsContext& ctx);
// {threadId}: [{artifact, empty, root, tasks}], one per piece of work of the thread's development.
void thread_pending_development(app::CommandCall call, DevelopmentsContext& ctx);

}  // namespace tarnwick::threads
