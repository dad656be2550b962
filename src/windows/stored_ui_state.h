// What the window code reads of the stored UI state (`state.json` in the data folder): the view's
// theme and the active thread of windows that show no project. A file that is missing or unreadable
// gives nothing.
#pragma once

#include <optional>
#include <string>

namespace tarnwick::windows {

std::optional<std::string> stored_theme();
std::optional<std::string> stored_active_thread();

}  // namespace tarnwick::windows
