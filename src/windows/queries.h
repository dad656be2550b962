// What other areas ask about the windows: which project or thread a window shows, which window has
// the focus. Built for callers that cannot stop: they answer none instead of failing, except where
// an error is named.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::projects {
class ProjectRegistry;
}

namespace tarnwick::windows {

struct Context;

// window_context: {label, projectId, windows}.
Result<nlohmann::ordered_json> window_context(Context& ctx, std::string_view caller);

// The project the window shows; none also for an unknown label; a registry failure as it came.
Result<std::optional<std::string>> window_project(Context& ctx, std::string_view label);
// The root of the open project the window shows.
std::optional<std::filesystem::path> window_project_root(Context& ctx, std::string_view label);
// The root recorded for the open project.
Result<std::optional<std::filesystem::path>> open_project_entry(projects::ProjectRegistry& registry,
                                                                std::string_view project_id);
// The project the application window shows (nothing for a window without one); the registry's error
// for a label that is no application window it holds.
Result<std::optional<std::string>> app_window_project(Context& ctx, std::string_view label);
// The folder of the project the application window shows when that project is open in this run;
// nothing otherwise; the registry's error as above.
Result<std::optional<std::filesystem::path>> app_window_project_folder(Context& ctx, std::string_view label);
// The first window whose active thread is this one.
std::optional<std::string> window_showing_thread(Context& ctx, std::string_view thread_id);
// The active threads of every window, sorted, without repeats.
std::vector<std::string> window_active_threads(Context& ctx);
// The focused window, else the smallest open label, else none.
std::optional<std::string> focused_window_label(Context& ctx);

// open_external: only http, https and mailto links go to the system opener.
Result<void> open_external_link(std::string_view url);

}  // namespace tarnwick::windows
