// The file manager's commands: create, copy, merge copy, move, rename and undo, delete, the writable
// flag, the probe and the folder comparison. Each runs its body to the end on a worker; the
// comparison, which may read two whole trees, on the blocking pool.
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "core/runtime.h"
#include "editor/files/operations.h"

namespace tarnwick::editor::files {

struct Context {
    FileOps ops;
    app::Runtime& runtime;
};

void fs_create_dir(app::CommandCall call, Context& ctx);
void fs_create_file(app::CommandCall call, Context& ctx);
void fs_create_file_bytes(app::CommandCall call, Context& ctx);
void fs_copy(app::CommandCall call, Context& ctx);
void fs_copy_merge(app::CommandCall call, Context& ctx);
void fs_move(app::CommandCall call, Context& ctx);
void fs_rename(app::CommandCall call, Context& ctx);
void fs_delete(app::CommandCall call, Context& ctx);
void fs_undo(app::CommandCall call, Context& ctx);
void fs_set_writable(app::CommandCall call, Context& ctx);
void fs_probe(app::CommandCall call, Context& ctx);
void fs_compare_directories(app::CommandCall call, Context& ctx);
void fs_list(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"fs_create_dir", app::CommandMode::asynchronous, &fs_create_dir},
    {"fs_create_file", app::CommandMode::asynchronous, &fs_create_file},
    {"fs_create_file_bytes", app::CommandMode::asynchronous, &fs_create_file_bytes},
    {"fs_copy", app::CommandMode::asynchronous, &fs_copy},
    {"fs_copy_merge", app::CommandMode::asynchronous, &fs_copy_merge},
    {"fs_move", app::CommandMode::asynchronous, &fs_move},
    {"fs_rename", app::CommandMode::asynchronous, &fs_rename},
    {"fs_delete", app::CommandMode::asynchronous, &fs_delete},
    {"fs_undo", app::CommandMode::asynchronous, &fs_undo},
    {"fs_set_writable", app::CommandMode::asynchronous, &fs_set_writable},
    {"fs_probe", app::CommandMode::asynchronous, &fs_probe},
    {"fs_compare_directories", app::CommandMode::asynchronous, &fs_compare_directories},
    {"fs_list", app::CommandMode::asynchronous, &fs_list},
});

}  // namespace tarnwick::editor::files
