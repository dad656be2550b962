// What the orphan-worktree commands and the worktree reset reach: the thread registry, the
// governance cache, the deletion queue and the projects whose orphans are being removed. The
// assembly binds it once at start-up.
#pragma once

#include "core/runtime.h"
#include "projects/governance_cache.h"
#include "threads/delete_queue.h"
#include "threads/orphans/orphan_commands.h"
#include "threads/orphans/orphans.h"
#include "threads/registry.h"

namespace tarnwick::threads {

struct OrphansContext {
    ThreadRegistry& threads;
    DeleteQueue& queue;
    projects::Cache& governance;
    // Its blocking pool runs the search and the reset.
    app::Runtime& runtime;
    OrphansRemoving& orphans_removing;
    // Sessions, terminals and runs alive now (the assembly binds it); unbound, nothing holds a slot.
    GatherLiveHolders live_holders = {};
    // The engine's outcome of a lane's run and the shelving of its records (bound by the assembly);
    // unbound, no lane with a record is ticked and none is removed.
    OrphanRunTools orphan_runs = {};
};

}  // namespace tarnwick::threads
