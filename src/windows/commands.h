// The window commands the front end calls: thin adapters that take the arguments out of the call,
// run the operation and answer.
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "windows/context.h"

namespace tarnwick::windows {

// Answered on the dispatcher's thread.
void app_exit(app::CommandCall call, Context& ctx);
// Requires the boolean unsaved, and serves both workbench and settings windows, whose flags live
// in separate registries.
void window_set_unsaved(app::CommandCall call, Context& ctx);
void settings_window_launch(app::CommandCall call, Context& ctx);
void window_context(app::CommandCall call, Context& ctx);

// Asynchronous.
void window_close(app::CommandCall call, Context& ctx);
void window_new(app::CommandCall call, Context& ctx);
// Needs root and newWindow; replace, confirmLive and worktree default to false.
void window_open_project(app::CommandCall call, Context& ctx);
// Ignores the context, which it takes so that it fits the command table like the others.
void open_external(app::CommandCall call, Context& ctx);
void window_open_settings(app::CommandCall call, Context& ctx);
// threadId is optional for this command and the next; settings_import takes none and goes by the
// window alone.
void editor_settings_get(app::CommandCall call, Context& ctx);
void editor_settings_set(app::CommandCall call, Context& ctx);
void settings_import(app::CommandCall call, Context& ctx);
void settings_export(app::CommandCall call, Context& ctx);
void editor_home_read(app::CommandCall call, Context& ctx);

// Ties each command name to its mode and handler. std::to_array counts the rows, so a new command
// needs just its declaration and a row here. The mode must match the group its declaration stands
// in above. All handlers share one signature, because every row has the same CommandRow<Context>
// type.
inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"app_exit", app::CommandMode::in_dispatcher, &app_exit},
    {"settings_window_launch", app::CommandMode::in_dispatcher, &settings_window_launch},
    {"window_set_unsaved", app::CommandMode::in_dispatcher, &window_set_unsaved},
    {"window_context", app::CommandMode::in_dispatcher, &window_context},
    {"window_close", app::CommandMode::asynchronous, &window_close},
    {"window_new", app::CommandMode::asynchronous, &window_new},
    {"window_open_project", app::CommandMode::asynchronous, &window_open_project},
    {"open_external", app::CommandMode::asynchronous, &open_external},
    {"window_open_settings", app::CommandMode::asynchronous, &window_open_settings},
    {"editor_settings_get", app::CommandMode::asynchronous, &editor_settings_get},
    {"editor_settings_set", app::CommandMode::asynchronous, &editor_settings_set},
    {"settings_import", app::CommandMode::asynchronous, &settings_import},
    {"settings_export", app::CommandMode::asynchronous, &settings_export},
    {"editor_home_read", app::CommandMode::asynchronous, &editor_home_read},
});

}  // namespace tarnwick::windows
