// The window commands the front end calls: thin adapters that take the arguments out of the call,
// run the operation and answer.
#pragma once

#include "core/command_call.h"
#include "app/state.h"

namespace tarnwick::windows {

// Answered on the dispatcher's thread.
void app_exit(app::CommandCall call, app::AppState& state);
void window_set_unsaved(app::CommandCall call, app::AppState& state);
void settings_window_launch(app::CommandCall call, app::AppState& state);
void window_context(app::CommandCall call, app::AppState& state);

// Asynchronous.
void window_close(app::CommandCall call, app::AppState& state);
void window_new(app::CommandCall call, app::AppState& state);
void window_open_project(app::CommandCall call, app::AppState& state);
void open_external(app::CommandCall call, app::AppState& state);
void window_open_settings(app::CommandCall call, app::AppState& state);
void editor_settings_get(app::CommandCall call, app::AppState& state);
void editor_settings_set(app::CommandCall call, app::AppState& state);
void settings_import(app::CommandCall call, app::AppState& state);

}  // namespace tarnwick::windows
