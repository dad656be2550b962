// What the UI language commands reach: the window shell, whose resource folder holds the shipped
// packs. The assembly binds it once at start-up.
#pragma once

#include "shell/shell.h"

namespace tarnwick::editor::language {

struct Context {
    shell::Shell& shell;
};

}  // namespace tarnwick::editor::language
