// Opening the application's windows: every project or blank window is a copy of the declaration of
// `main`; where a project opened from a window is shown; the windows of the projects restored at
// start-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "projects/state_store.h"
#include "shell/shell.h"
#include "windows/registry.h"

namespace tarnwick::windows {

struct Context;

inline constexpr std::string_view kRestoredPage = "index.html";
inline constexpr std::string_view kOpenedPage = "index.html?window=opened";
inline constexpr std::string_view kDarkBackground = "#191a1c";
inline constexpr std::string_view kLightBackground = "#ffffff";

// Where a project opened from a window (the calling window) is shown.
struct PlaceCurrent {};
struct PlaceFocus {
    std::string label;
};
struct PlaceTakeOver {
    std::string label;
};
struct PlaceNewWindow {
    std::string label;
};
struct PlaceReplace {
    std::string label;
};
using WindowPlacement = std::variant<PlaceCurrent, PlaceFocus, PlaceTakeOver, PlaceNewWindow, PlaceReplace>;

enum class PlacementOutcome { current, focused, opened };
std::string_view to_text(PlacementOutcome outcome);

struct PlacedProject {
    std::string id;
    std::string name;
};

// The explicit colour when there is one, else dark for the theme "dark" exactly, else light.
std::string window_background_colour(const std::optional<std::string>& explicit_colour,
                                     const std::optional<std::string>& theme);

// The monitor's centre point, each sum saturating at the largest 32-bit integer.
std::pair<std::int32_t, std::int32_t> monitor_centre(const shell::Rect& area);

// Builds, shows, places (on the reference window's monitor, else the primary one) and maximizes a
// project window; `opener` is the window whose page asked (empty at start-up). The registry is not
// touched: callers record the label before and forget it on failure.
shell::Status open_project_window(shell::Shell& shell, std::string_view label,
                                  const std::optional<std::string>& title, std::string_view reference,
                                  bool restored, std::string_view opener = {});

// Applies a placement; the caller holds the project registry's operations lock.
Result<PlacementOutcome> sync_project_windows(Context& ctx, const WindowPlacement& placement,
                                              std::string_view caller, const PlacedProject& project,
                                              bool close_on_failure);

struct RestoreRecord {
    std::string id;
    std::string name;
    std::optional<std::string> last_opened_at;
    bool operator==(const RestoreRecord&) const = default;
};

// One record per state whose root is an existing folder, in the states' order.
std::vector<RestoreRecord> project_restore_records(const std::vector<projects::MachineState>& states);
// Most recently opened first; records without a stamp last; stable.
void sort_restore_records(std::vector<RestoreRecord>& records);

// At start-up: the newest project goes to main, each further one to a window of its own; failures
// are logged. Emits no windows_changed.
void restore_project_windows(shell::Shell& shell, WindowRegistry& windows,
                             const std::vector<projects::MachineState>& states);

// Marks the project's stored state closed.
Result<void> set_project_open_state(std::string_view project_id, bool open);

}  // namespace tarnwick::windows
