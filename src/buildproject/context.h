// What the build commands reach: the threads, for a thread's roots; the running builds; the runtime,
// whose blocking pool runs a build to its end.
#pragma once

#include "buildproject/build.h"
#include "core/runtime.h"
#include "threads/source.h"

namespace tarnwick::buildproject {

struct Context {
    const threads::ThreadSource& threads;
    BuildManager& builds;
    app::Runtime& runtime;
};

}  // namespace tarnwick::buildproject
