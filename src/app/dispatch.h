// The command dispatcher: every named call from a page passes through dispatch_command.
#pragma once

#include <string_view>

#include "app/command_table.h"
#include "core/command_call.h"

namespace tarnwick::app {

// The command of that exact name; the browser-test commands only when `e2e_hooks` is on.
const CommandSpec* find_command(std::string_view name, bool e2e_hooks);

// Hands the call to its command and answers true; for an unknown name releases the call unanswered and
// answers false (the shell then rejects it with its not-found text). Synchronous and in-dispatcher
// commands run before it returns; asynchronous ones are queued on the runtime.
bool dispatch_command(App& app, CommandCall call);

}  // namespace tarnwick::app
