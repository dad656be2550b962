// What the governance commands of threads and roots reach: the governance cache, the pilot's
// watchers, the thread registry, the threads' work facts and the project registry. The assembly binds
// it once at start-up. (The engine's own commands have governance::Context.)
#pragma once

#include "core/events.h"
#include "governance/pilot_watch.h"
#include "projects/governance_cache.h"
#include "projects/registry.h"
#include "threads/registry.h"
#include "threads/work_state.h"

namespace tarnwick::governance {

struct DeliveryContext {
    projects::Cache& cache;
    PilotWatchedRoots& pilot;
    threads::ThreadRegistry& threads;
    threads::WorkFacts& work_facts;
    projects::ProjectRegistry& projects;
    // governance_changed goes out through it.
    app::events::EmitEvent emit = app::events::app_events();
};

}  // namespace tarnwick::governance
