// The file defaults' delivery bound to the threads, the windows, the settings and the documents: the
// refresh the start-up hook, `projects_changed` and a change of a window's active thread run.
#pragma once

#include "app/state.h"
#include "core/error.h"
#include "windows/context.h"

namespace tarnwick::app {

// Builds the delivery on first use (it fails only when the settings cannot be reached), then hands
// every window thread its file defaults.
Result<void> hand_over_file_defaults(AppState& state, windows::Context& windows);
// The same, a failure logged.
void refresh_file_defaults(AppState& state, windows::Context& windows);
// Refreshes now and after every `projects_changed` (listened to once), for the life of the state.
void deliver_file_defaults_from_now_on(AppState& state, windows::Context& windows);

}  // namespace tarnwick::app
