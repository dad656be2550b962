// The publishing commands the front end calls; each runs as a task on the async runtime.
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "publishing/context.h"

namespace tarnwick::publishing {

void publication_start(app::CommandCall call, Context& ctx);
void stellwort_move_start(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"publication_start", app::CommandMode::asynchronous, &publication_start},
    {"stellwort_move_start", app::CommandMode::asynchronous, &stellwort_move_start},
});

}  // namespace tarnwick::publishing
