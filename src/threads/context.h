// What the thread commands reach: the thread registry, the project registry (a new thread joins its
// project), the governance cache, the deletion queue and the developments being deleted. The
// assembly binds it once at start-up.
#pragma once

#include <functional>
#include <string>

#include "core/runtime.h"
#include "projects/governance_cache.h"
#include "projects/registry.h"
#include "threads/delete_queue.h"
#include "threads/development_checks.h"
#include "threads/development_ops.h"
#include "threads/git_watch.h"
#include "threads/orphan_commands.h"
#include "threads/orphans.h"
#include "threads/registry.h"

namespace tarnwick::threads {

struct Context {
    ThreadRegistry& threads;
    projects::ProjectRegistry& projects;
    DeleteQueue& queue;
    projects::Cache& governance;
    DevelopmentsDeleting& deleting;
    WatchedRoots& watched_roots;
    // Its blocking pool runs the git of git_status.
    app::Runtime& runtime;
    OrphansRemoving& orphans_removing;
    // Sessions, terminals and runs alive now (the assembly binds it); unbound, nothing holds a slot.
    GatherLiveHolders live_holders = {};
    // The engine's outcome of a lane's run and the shelving of its records (bound by the assembly);
    // unbound, no lane with a record is ticked and none is removed.
    OrphanRunTools orphan_runs = {};
    // The push and proposal of a development's governed branch (the publishing area's, bound by
    // the assembly); unbound, development_propose answers notImplemented before anything is pushed.
    PushAndPropose push_and_propose = {};
    // The local history takes an opened thread up, or follows every thread's roots again (bound by
    // the assembly; unbound, nothing is followed). Neither is waited for.
    std::function<void(const std::string& thread_id)> follow_thread = {};
    std::function<void()> follow_threads = {};
};

}  // namespace tarnwick::threads
