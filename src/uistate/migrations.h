// Carries UI-state files forward from older layouts: the flat tab list of each thread becomes an
// editor layout of one tab group; the old tool-window display options go to the editor settings.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "uistate/record.h"

namespace tarnwick::uistate {

// Builds a one-group layout in `editors` for every thread whose tab list names existing files and
// that has no layout yet; answers whether it built one. The tab lists are not changed.
bool tabs_to_editor_layouts(UiState& state);

// Moves old tab lists into layouts, saves, empties the lists and saves again. Never fails: a failed
// save is logged and the state is answered as it then stands.
UiState migrate_thread_tabs(UiState state);

// The global editor settings layer as the option passing sees it.
struct SettingsLayer {
    std::string path;        // as text, for the log
    bool usable = false;     // false when the file could not be read or is not valid
    nlohmann::json content;  // the file as written, without defaults
};

// What the option passing needs of the editor settings: loading the global layer and writing one
// dotted setting of it (the error as text).
struct SettingsAccess {
    std::function<SettingsLayer()> load_global_layer;
    std::function<std::optional<std::string>(const std::string& key, const nlohmann::json& value)>
        write_setting;
};

// Copies each old tool-window option of `toolWindows.appearance` into the settings layer unless it
// sets it already; answers the setting keys written.
std::vector<std::string> move_tool_window_options(const UiState& state, const SettingsAccess& settings);

}  // namespace tarnwick::uistate
