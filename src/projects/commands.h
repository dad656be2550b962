// The project commands the front end calls: thin adapters that take the arguments out of the call,
// run the operation and answer. Each runs as a task on the async runtime.
#pragma once

#include "core/command_call.h"
#include "app/state.h"
#include "projects/registry.h"

namespace tarnwick::projects {

void projects_list(app::CommandCall call, app::AppState& state);
void projects_recent(app::CommandCall call, app::AppState& state);
void projects_claimed_threads(app::CommandCall call, app::AppState& state);
void project_open(app::CommandCall call, app::AppState& state);
void project_close(app::CommandCall call, app::AppState& state);
void project_recent_forget(app::CommandCall call, app::AppState& state);
void project_reveal(app::CommandCall call, app::AppState& state);
void project_create(app::CommandCall call, app::AppState& state);

// Closes the project: refuses with projectLive while live work remains and `confirm_live` is off,
// otherwise marks it closed and announces projects_changed.
Result<void> close_project(app::AppState& state, std::string_view id, bool confirm_live);

// Emission through the application's events, for the operations that announce changes.
EmitEvent app_events();

}  // namespace tarnwick::projects
