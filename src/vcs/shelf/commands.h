// The commands of the shelf and patches: their rows of the version-control table.
#pragma once

#include <array>

#include "core/command_index.h"
#include "vcs/context.h"
#include "vcs/shelf/patches.h"
#include "vcs/shelf/shelf_commands.h"

namespace tarnwick::vcs {

// Each row ties the name of a command to its mode and handler. std::to_array deduces the length,
// so a new row needs no count changed. The rows are asynchronous because every handler here only
// decodes its arguments and then moves the call into on_blocking_pool, where the answer is given;
// a handler added here should keep to that split.
inline constexpr auto kShelfCommands = std::to_array<app::CommandRow<Context>>({
    {"vcs_create_patch", app::CommandMode::asynchronous, &vcs_create_patch},
    {"vcs_patch_preview", app::CommandMode::asynchronous, &vcs_patch_preview},
    {"vcs_apply_patch", app::CommandMode::asynchronous, &vcs_apply_patch},
    {"vcs_write_patch", app::CommandMode::asynchronous, &vcs_write_patch},
    {"vcs_shelve", app::CommandMode::asynchronous, &vcs_shelve},
    {"vcs_shelves", app::CommandMode::asynchronous, &vcs_shelves},
    {"vcs_unshelve", app::CommandMode::asynchronous, &vcs_unshelve},
    {"vcs_shelf_diff", app::CommandMode::asynchronous, &vcs_shelf_diff},
    {"vcs_shelf_patch", app::CommandMode::asynchronous, &vcs_shelf_patch},
    {"vcs_shelf_rename", app::CommandMode::asynchronous, &vcs_shelf_rename},
    {"vcs_shelf_delete", app::CommandMode::asynchronous, &vcs_shelf_delete},
    {"vcs_shelf_import", app::CommandMode::asynchronous, &vcs_shelf_import},
});

}  // namespace tarnwick::vcs
