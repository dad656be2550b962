// The application handle that commands, the start-up hook and the exit handler receive.
#pragma once

#include "core/runtime.h"
#include "app/state.h"
#include "shell/shell.h"

namespace tarnwick::app {

struct AppOptions {
    // Adds the commands that only browser tests use.
    bool e2e_hooks = false;
};

struct App {
    shell::Shell& shell;
    Runtime& runtime;
    AppState& state;
    AppOptions options;
};

}  // namespace tarnwick::app
