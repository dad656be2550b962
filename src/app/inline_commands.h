// The three commands the dispatcher carries out itself, and the bodies they run.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "app/command_call.h"
#include "app/error.h"
#include "app/window_registry.h"

namespace tarnwick::app {

struct App;
struct AppState;

// app_exit: ends the application unless another window has unsaved changes; then focuses that window
// and fails with unsavedElsewhere.
Result<void> exit_unless_unsaved_elsewhere(App& app, std::string_view label);
// window_set_unsaved: records the calling window's unsaved mark.
Result<void> mark_window_unsaved(std::string_view label, WindowRegistry& windows, SettingsWindows& settings,
                                 bool unsaved);
// settings_window_launch: the launch record of the calling settings window.
Result<SettingsWindowLaunch> settings_window_launch_record(std::string_view label, SettingsWindows& settings);

void app_exit(CommandCall call, AppState& state);
void window_set_unsaved(CommandCall call, AppState& state);
void settings_window_launch(CommandCall call, AppState& state);

}  // namespace tarnwick::app
