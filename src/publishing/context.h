// What the publishing commands reach: the project registry, the governance cache the starts read
// the model from, and the sender the runs' events go out through. The assembly binds it once at start-up.
#pragma once

#include "core/events.h"
#include "projects/governance_cache.h"
#include "projects/registry.h"

namespace tarnwick::publishing {

struct Context {
    projects::ProjectRegistry& projects;
    projects::Cache& governance;
    app::events::EmitEvent emit;
};

}  // namespace tarnwick::publishing
