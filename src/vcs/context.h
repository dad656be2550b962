// What the version-control commands reach: their state (with the host the assembly binds) and the
// runtime, whose blocking pool runs every git of a command.
#pragma once

#include "core/runtime.h"
#include "vcs/profiles_watch.h"
#include "vcs/state.h"

namespace tarnwick::vcs {

struct Context {
    VcsState& state;
    app::Runtime& runtime;
    WatchedProfilesFile& watched_profiles_file;
};

}  // namespace tarnwick::vcs
