// What the run commands reach: the run registry, the threads (a run's roots), the events and the
// pages' room for output, and the program's own folder. The assembly binds it once at start-up.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "runs/registry.h"
#include "runs/start.h"
#include "threads/source.h"

namespace tarnwick::runs {

struct Context {
    RunRegistry& runs;
    const threads::ThreadSource& threads;
    RunHooks hooks;
    std::function<std::optional<std::filesystem::path>()> program_dir;
    // Runs of mode chain, bound by the assembly to the run chain.
    ChainRunStart chain;
};

}  // namespace tarnwick::runs
