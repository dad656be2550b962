// What the diagnostics commands reach: the window shell for the export's save dialog, the
// runtime's blocking pool for writing the file, and the count of live agent sessions the census
// carries. The assembly binds it once at start-up.
#pragma once

#include <cstdint>
#include <functional>

#include "core/runtime.h"
#include "shell/shell.h"

namespace tarnwick::diagnostics {

struct Context {
    shell::Shell& shell;
    app::Runtime& runtime;
    // Unbound counts none.
    std::function<std::uint64_t()> live_sessions = {};
};

}  // namespace tarnwick::diagnostics
