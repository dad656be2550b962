// What the run configuration commands reach: the threads, for a thread's roots. The files are the
// roots' own and are read afresh on every call.
#pragma once

#include "threads/source.h"

namespace tarnwick::runconfig {

struct Context {
    const threads::ThreadSource& threads;
};

}  // namespace tarnwick::runconfig
