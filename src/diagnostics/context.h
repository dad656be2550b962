// What the diagnostics commands reach: the window shell for the export's save dialog, and the
// runtime's blocking pool for writing the file. The assembly
// binds it once at start-up.
#pragma once

#include "core/runtime.h"
#include "shell/shell.h"

namespace tarnwick::diagnostics {

struct Context {
    shell::Shell& shell;
    app::Runtime& runtime;
};

}  // namespace tarnwick::diagnostics
