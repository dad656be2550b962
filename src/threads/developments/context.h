// What the development commands reach: the thread and project registries, the governance cache, the
// deletion queue and the developments being deleted. The assembly binds it once at start-up.
#pragma once

#include "projects/governance_cache.h"
#include "projects/registry.h"
#include "threads/delete_queue.h"
#include "threads/developments/development_checks.h"
#include "threads/developments/development_ops.h"
#include "threads/registry.h"

namespace tarnwick::threads {

struct DevelopmentsContext {
    ThreadRegistry& threads;
    projects::ProjectRegistry& projects;
    DeleteQueue& queue;
    projects::Cache& governance;
    DevelopmentsDeleting& deleting;
    // The push and proposal of a development's governed branch (the publishing area's, bound by
    // the assembly); unbound, development_propose answers notImplemented before anything is pushed.
    PushAndPropose push_and_propose = {};
};

}  // namespace tarnwick::threads
