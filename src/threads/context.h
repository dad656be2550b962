// What the thread commands reach: the thread registry, the project registry (a new thread joins its
// project) and the deletion queue. The assembly binds it once at start-up.
#pragma once

#include "projects/registry.h"
#include "threads/delete_queue.h"
#include "threads/registry.h"

namespace tarnwick::threads {

struct Context {
    ThreadRegistry& threads;
    projects::ProjectRegistry& projects;
    DeleteQueue& queue;
};

}  // namespace tarnwick::threads
