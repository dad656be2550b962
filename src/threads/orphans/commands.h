// The rows of the orphan-worktree commands and the worktree reset, joined into the command table by
// the assembly.
#pragma once

#include <array>

#include "core/command_index.h"
#include "threads/orphans/context.h"
#include "threads/orphans/orphan_commands.h"

namespace tarnwick::threads {

inline constexpr auto kOrphanCommands = std::to_array<app::CommandRow<OrphansContext>>({
    {"worktree_reset", app::CommandMode::asynchronous, &worktree_reset},
    {"worktrees_orphans_list", app::CommandMode::asynchronous, &worktrees_orphans_list},
    {"worktrees_orphans_remove", app::CommandMode::asynchronous, &worktrees_orphans_remove},
});

}  // namespace tarnwick::threads
