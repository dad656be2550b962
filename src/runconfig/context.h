// What the run configuration commands reach: the threads, for a thread's roots; the table of the
// processes they started; the runtime, whose blocking pool takes a stop that may wait a minute. The
// files are the roots' own and are read afresh on every call.
#pragma once

#include <filesystem>
#include <functional>

#include "core/runtime.h"
#include "runconfig/process.h"
#include "threads/source.h"

namespace tarnwick::runconfig {

struct Context {
    const threads::ThreadSource& threads;
    ProcessManager& processes;
    app::Runtime& runtime;
    // A run starts the repository's own programs (its scripts, its tools): only in a trusted
    // folder. Unbound, none is.
    std::function<bool(const std::filesystem::path& folder)> folder_trusted;
};

}  // namespace tarnwick::runconfig
