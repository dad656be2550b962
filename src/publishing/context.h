// What the publishing commands reach: the governance cache the start reads the model from, and the
// sender the runs' events go out through. The assembly binds it once at start-up.
#pragma once

#include "core/events.h"
#include "projects/governance_cache.h"

namespace tarnwick::publishing {

struct Context {
    projects::Cache& governance;
    app::events::EmitEvent emit;
};

}  // namespace tarnwick::publishing
