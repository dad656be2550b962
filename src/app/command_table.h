// The compile-time command tables and their lookups.
#pragma once

#include <string_view>

#include "core/command_index.h"

namespace tarnwick::app {

// The application's commands.
const CommandSpec* find_app_command(std::string_view name);
// The commands that exist only with --e2e-hooks.
const CommandSpec* find_e2e_command(std::string_view name);

}  // namespace tarnwick::app
