// The development commands' rows, joined into the command table by the assembly.
#pragma once

#include <array>

#include "core/command_index.h"
#include "threads/developments/context.h"
#include "threads/developments/development_commands.h"

namespace tarnwick::threads {

// Ties the text name a caller sends to the function that answers it with a DevelopmentsContext.
// std::to_array takes the length from the rows, so a new command needs just its row here and its
// declaration in the included header. Name and function are joined only by their row, so renaming
// the function leaves the command's name unchanged.
inline constexpr auto kDevelopmentCommands = std::to_array<app::CommandRow<DevelopmentsContext>>({
    {"development_create", app::CommandMode::asynchronous, &development_create},
    {"development_wrap_thread", app::CommandMode::asynchronous, &development_wrap_thread},
    {"development_delete", app::CommandMode::asynchronous, &development_delete},
    {"development_rename", app::CommandMode::asynchronous, &development_rename},
    {"development_set_pieces", app::CommandMode::asynchronous, &development_set_pieces},
    {"development_dirty_check", app::CommandMode::asynchronous, &development_dirty_check},
    {"development_merge_check", app::CommandMode::asynchronous, &development_merge_check},
    {"development_propose", app::CommandMode::asynchronous, &development_propose},
    {"thread_pending_development", app::CommandMode::asynchronous, &thread_pending_development},
});

}  // namespace tarnwick::threads
