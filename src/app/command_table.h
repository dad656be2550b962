// The compile-time command tables and their lookups.
#pragma once

#include <string_view>

#include "core/command_index.h"

namespace tarnwick::app {

struct App;

// A row of the application's table: its entry takes the whole handle and hands the command its area's
// context.
using CommandSpec = CommandRow<App>;

// The application's commands.
const CommandSpec* find_app_command(std::string_view name);
// The commands that exist only with --e2e-hooks.
const CommandSpec* find_e2e_command(std::string_view name);

}  // namespace tarnwick::app
