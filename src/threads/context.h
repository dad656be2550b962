// What the thread commands reach: the thread registry, the project registry (a new thread joins its
// project), the governance cache and the deletion queue. The assembly binds it once at start-up; the
// developments and the orphan worktrees have contexts of their own beside it.
#pragma once

#include <functional>
#include <string>

#include "core/runtime.h"
#include "projects/governance_cache.h"
#include "projects/registry.h"
#include "threads/delete_queue.h"
#include "threads/git_watch.h"
#include "threads/registry.h"

namespace tarnwick::threads {

struct Context {
    ThreadRegistry& threads;
    projects::ProjectRegistry& projects;
    DeleteQueue& queue;
    projects::Cache& governance;
    WatchedRoots& watched_roots;
    // Its blocking pool runs the git of git_status.
    app::Runtime& runtime;
    // The local history takes an opened thread up, or follows every thread's roots again (bound by
    // the assembly; unbound, nothing is followed). Neither is waited for.
    std::function<void(const std::string& thread_id)> follow_thread = {};
    std::function<void()> follow_threads = {};
};

}  // namespace tarnwick::threads
