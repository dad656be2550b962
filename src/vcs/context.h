// What the version-control commands reach: their state (with the host the assembly binds) and the
// runtime, whose blocking pool runs every git of a command.
#pragma once

#include <utility>

#include "core/command_call.h"
#include "core/runtime.h"
#include "vcs/profiles_watch.h"
#include "vcs/state.h"

namespace tarnwick::vcs {

struct Context {
    VcsState& state;
    app::Runtime& runtime;
    WatchedProfilesFile& watched_profiles_file;
};

// A command's body on the blocking pool: git never holds a runtime worker, so `editor_cancel` always
// finds one.
template <class Body>
void on_blocking_pool(app::CommandCall call, Context& ctx, Body body) {
    ctx.runtime.spawn_blocking([call = std::move(call), body = std::move(body)]() mutable { body(call); });
}

}  // namespace tarnwick::vcs
