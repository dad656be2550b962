// What the profile commands reach: the thread registry (which threads use a profile, and whose
// identity a profile's MCP vehicle must not carry), the window shell, whose resource folder holds
// the shipped profiles, and the single-run slot of formalising. The assembly binds it once at
// start-up.
#pragma once

#include "profiles/formalize.h"
#include "shell/shell.h"
#include "threads/registry.h"

namespace tarnwick::profiles {

struct Context {
    shell::Shell& shell;
    threads::ThreadRegistry& threads;
    Formalizing& formalizing;
};

}  // namespace tarnwick::profiles
