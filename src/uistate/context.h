// What the UI-state commands reach: the project registry (a project window's active thread is
// kept with that project), the threads that exist, and from the windows area the project a window
// shows. The assembly binds it once at start-up.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "projects/registry.h"
#include "threads/source.h"

namespace tarnwick::uistate {

struct Context {
    projects::ProjectRegistry& projects;
    const threads::ThreadSource& threads;
    // The project the window with that label shows (nothing for a window without one), or the window
    // registry's error for a label it does not hold.
    std::function<Result<std::optional<std::string>>(std::string_view label)> window_project;
    // Hands fresh file defaults to every open window's editors, which follow the active thread; the
    // failure is logged, never the command's.
    std::function<Result<void>()> hand_over_file_defaults;
};

}  // namespace tarnwick::uistate
