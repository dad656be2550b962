// The commands of branches, tags, stashes, and the operations that rewrite history: their rows of the
// version-control table.
#pragma once

#include <array>

#include "core/command_index.h"
#include "vcs/branches/branch_commands.h"
#include "vcs/branches/branch_ops.h"
#include "vcs/branches/operations.h"
#include "vcs/context.h"

namespace tarnwick::vcs {

// Binds the names under which the branch, tag, stash and history commands are called to the
// functions that handle them, as a constant array that all including sources share. The array
// takes its length from the rows, so a new command needs a row here and no count elsewhere. Each
// row is marked asynchronous, and each handler must fit the one function type that a CommandRow of
// Context holds.
inline constexpr auto kBranchCommands = std::to_array<app::CommandRow<Context>>({
    {"vcs_branches", app::CommandMode::asynchronous, &vcs_branches},
    {"vcs_branch_info", app::CommandMode::asynchronous, &vcs_branch_info},
    {"vcs_create_branch", app::CommandMode::asynchronous, &vcs_create_branch},
    {"vcs_rename_branch", app::CommandMode::asynchronous, &vcs_rename_branch},
    {"vcs_delete_branch", app::CommandMode::asynchronous, &vcs_delete_branch},
    {"vcs_restore_branch", app::CommandMode::asynchronous, &vcs_restore_branch},
    {"vcs_tags", app::CommandMode::asynchronous, &vcs_tags},
    {"vcs_create_tag", app::CommandMode::asynchronous, &vcs_create_tag},
    {"vcs_stashes", app::CommandMode::asynchronous, &vcs_stashes},
    {"vcs_stash_push", app::CommandMode::asynchronous, &vcs_stash_push},
    {"vcs_stash_apply", app::CommandMode::asynchronous, &vcs_stash_apply},
    {"vcs_stash_drop", app::CommandMode::asynchronous, &vcs_stash_drop},
    {"vcs_operation", app::CommandMode::asynchronous, &vcs_operation},
});

}  // namespace tarnwick::vcs
