// What the diagnostics commands reach: the window shell, for the export's save dialog. The assembly
// binds it once at start-up.
#pragma once

#include "shell/shell.h"

namespace tarnwick::diagnostics {

struct Context {
    shell::Shell& shell;
};

}  // namespace tarnwick::diagnostics
