// Opening projects and blank windows from a window: where a project goes, and the bodies of
// window_new and window_open_project.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "projects/summary.h"
#include "windows/creation.h"
#include "windows/registry.h"

namespace tarnwick::windows {

struct Context;

// Current or Focus when a window shows the project already; else TakeOver when the caller shows no
// project and no new window is asked for; else Replace when the caller shows another project,
// `replace` is on and no new window is asked for; else NewWindow under a fresh label.
WindowPlacement decide_project_placement(const WindowSnapshot& snapshot, std::string_view caller,
                                         std::string_view project_id, bool new_window, bool replace);

// window_new: reveals the first window that shows no project, or opens a blank one.
Result<void> open_blank_window(Context& ctx, std::string_view caller);

struct OpenProjectRequest {
    std::string root;
    bool new_window = false;
    bool replace = false;
    bool confirm_live = false;
    // Open in New Window of a worktree: a folder that is no project opens in a window of its own.
    bool worktree = false;
};
// window_open_project: {outcome, project}.
Result<nlohmann::ordered_json> open_project_from_window(Context& ctx, std::string_view caller,
                                                        const OpenProjectRequest& request);

// Shows a project just created or imported: in the calling window when it shows none, else (or
// with `new_window`) in a new window. A project no window could show is closed again.
Result<void> show_new_project(Context& ctx, std::string_view caller, const projects::ProjectSummary& project,
                              bool new_window);

}  // namespace tarnwick::windows
