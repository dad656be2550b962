// What the project commands reach: the project registry, and from the areas above it the threads
// that exist and the windows a project is shown in. The assembly binds it once at start-up.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "projects/registry.h"

namespace tarnwick::projects {

struct Context {
    ProjectRegistry& projects;
    // The ids of the threads that exist, in the thread registry's order; poisoned when its list is.
    std::function<Result<std::vector<std::string>>()> known_thread_ids;
    // Succeeds when `label` is an application window the window registry holds; its error otherwise.
    std::function<Result<void>(std::string_view label)> check_window;
    // Closes the project shown in the window `label` (projectLive unless `confirm_live`), then
    // settles that window.
    std::function<Result<void>(std::string_view label, std::string_view project_id, bool confirm_live)>
        close_in_window;
};

}  // namespace tarnwick::projects
