// What the profile commands reach: the thread registry (which threads use a profile, and whose
// identity a profile's MCP vehicle must not carry) and the window shell, whose resource folder holds
// the shipped profiles. The assembly binds it once at start-up.
#pragma once

#include "shell/shell.h"
#include "threads/registry.h"

namespace tarnwick::profiles {

struct Context {
    shell::Shell& shell;
    threads::ThreadRegistry& threads;
};

}  // namespace tarnwick::profiles
