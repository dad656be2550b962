// What the version-control commands reach: their state (with the host the assembly binds) and the
// runtime, whose blocking pool runs every git of a command.
#pragma once

#include "core/runtime.h"
#include "vcs/state.h"

namespace tarnwick::vcs {

struct Context {
    VcsState& state;
    app::Runtime& runtime;
};

}  // namespace tarnwick::vcs
