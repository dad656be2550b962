// Opening the settings for the calling window: at most one settings window exists; asking again for
// the same owner sends it to the page; asking for another owner replaces it unless it holds unsaved
// changes or is still being built.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "shell/shell.h"

namespace tarnwick::windows {

struct Context;

inline constexpr double kSettingsWidth = 980;
inline constexpr double kSettingsHeight = 720;
inline constexpr double kSettingsMinWidth = 640;
inline constexpr double kSettingsMinHeight = 420;
inline constexpr std::string_view kSettingsTitle = "Settings";
inline constexpr std::string_view kNewProjectsSettingsTitle = "Settings for New Projects";

// The owner window and its monitor's work area, in logical units.
struct OwnerGeometry {
    shell::Point position;
    shell::Size size;
    shell::Point work_position;
    shell::Size work_size;
};

struct SettingsWindowShape {
    bool has_position = false;
    shell::Point position;
    std::string label;
    std::string title;
    std::string background;
    shell::Size size;
    shell::Size min_size{kSettingsMinWidth, kSettingsMinHeight};
    bool focused = true;
};

// The caller itself, or the owner of a calling settings window.
std::string settings_owner_of(std::string_view caller);

std::optional<OwnerGeometry> owner_geometry(const shell::Shell& shell, std::string_view owner);
SettingsWindowShape settings_window_shape(std::string_view label, bool new_projects,
                                          const std::optional<std::string>& theme,
                                          const std::optional<OwnerGeometry>& geometry);
// `opener`: the window whose page asked.
shell::Status build_settings_window(shell::Shell& shell, const SettingsWindowShape& shape,
                                    std::string_view opener);

// window_open_settings.
Result<void> open_settings_window(Context& ctx, std::string_view caller, std::optional<std::string> page,
                                  bool new_projects);

}  // namespace tarnwick::windows
