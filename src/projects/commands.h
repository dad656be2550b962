// The project commands the front end calls: thin adapters that take the arguments out of the call,
// run the operation and answer. Each runs as a task on the async runtime.
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "projects/context.h"
#include "projects/registry.h"

namespace tarnwick::projects {

void projects_list(app::CommandCall call, Context& ctx);
void projects_recent(app::CommandCall call, Context& ctx);
void projects_claimed_threads(app::CommandCall call, Context& ctx);
void project_open(app::CommandCall call, Context& ctx);
void project_close(app::CommandCall call, Context& ctx);
void project_recent_forget(app::CommandCall call, Context& ctx);
void project_reveal(app::CommandCall call, Context& ctx);
void project_create(app::CommandCall call, Context& ctx);

// Closes the project: refuses with projectLive while live work remains and `confirm_live` is off,
// otherwise marks it closed and announces projects_changed.
Result<void> close_project(ProjectRegistry& projects, std::string_view id, bool confirm_live);

// Each runs as a task on the async runtime.
inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"projects_list", app::CommandMode::asynchronous, &projects_list},
    {"projects_recent", app::CommandMode::asynchronous, &projects_recent},
    {"projects_claimed_threads", app::CommandMode::asynchronous, &projects_claimed_threads},
    {"project_open", app::CommandMode::asynchronous, &project_open},
    {"project_close", app::CommandMode::asynchronous, &project_close},
    {"project_recent_forget", app::CommandMode::asynchronous, &project_recent_forget},
    {"project_reveal", app::CommandMode::asynchronous, &project_reveal},
    {"project_create", app::CommandMode::asynchronous, &project_create},
});

}  // namespace tarnwick::projects
