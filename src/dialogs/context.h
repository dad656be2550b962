// What the dialog commands reach: the window shell that shows the dialogs on its main thread, and
// the runtime whose blocking pool reads a chosen file. The assembly binds it once at start-up.
#pragma once

#include "core/runtime.h"
#include "shell/shell.h"

namespace tarnwick::dialogs {

struct Context {
    shell::Shell& shell;
    app::Runtime& runtime;
};

}  // namespace tarnwick::dialogs
