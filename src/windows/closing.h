// Closing windows and the projects they show, forgetting windows the shell destroyed, the unsaved
// flags the front ends report, and leaving the application only when no other window holds unsaved
// documents.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "shell/shell.h"

namespace tarnwick::windows {

struct Context;

// window_close: refuses the last window; closes the window's project (honouring `confirm`), then
// the window itself.
Result<void> close_window(Context& ctx, std::string_view caller, bool confirm);
// Closes the project and settles the window that showed it.
Result<void> project_close(Context& ctx, std::string_view caller, std::string_view project_id, bool confirm);
// Releases the window that shows the project, if any.
Result<void> settle_closed_project_window(Context& ctx, std::string_view project_id);
// Empties the window and destroys it unless it is the only empty one (with `force`, always); the
// spare window revealed, if any.
Result<std::optional<std::string>> release_window(Context& ctx, std::string_view label, bool force);
// Every window event; acts on `created` of a main or project label the registry does not hold, which
// joins it showing no project.
void on_window_created(Context& ctx, const shell::WindowEvent& event);
// Every window event; acts on `destroyed` only.
void on_window_destroyed(Context& ctx, const shell::WindowEvent& event);
// window_set_unsaved.
Result<void> window_set_unsaved(Context& ctx, std::string_view caller, bool unsaved);
// app_exit: exits unless another window has unsaved documents; that one is then revealed and named.
Result<void> exit_unless_unsaved_elsewhere(Context& ctx, std::string_view caller);

}  // namespace tarnwick::windows
