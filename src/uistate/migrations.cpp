/*
 * Carries old UI state into its newer places: per-thread tab lists become editor layouts, and tool
 * window options become settings. Both steps leave alone what already has a new value, so a thread
 * with a layout or a setting that is present is not overwritten. Failures are logged and do not
 * reach the caller as errors.
 */
#include "uistate/migrations.h"

#include <array>
#include <string_view>
#include <utility>

#include "core/error_log.h"
#include "uistate/store.h"

namespace tarnwick::uistate {

namespace {

using nlohmann::json;

// The old options and the settings that replace them, passed in this order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kToolWindowOptions{{
    {"bars", "appearance.showToolWindowBars"},
    {"names", "appearance.showToolWindowNames"},
    {"badges", "appearance.showToolWindowBadges"},
    {"widescreen", "appearance.widescreenToolWindows"},
}};

// Whether following the key's dotted parts from the top of `content` finds a member at every step.
bool sets_key(const json& content, std::string_view key) {
    const json* at = &content;
    while (true) {
        // For `appearance.showToolWindowBars` the dot is at 10: the first pass looks up
        // `appearance` and drops 11 characters, the second finds no dot and takes the rest as the
        // last member.
        const auto dot = key.find('.');
        const auto part = std::string(key.substr(0, dot));
        if (!at->is_object()) return false;
        auto found = at->find(part);
        if (found == at->end()) return false;
        at = &*found;
        // Presence alone counts, so a member holding null or false is also set.
        if (dot == std::string_view::npos) return true;
        key.remove_prefix(dot + 1);
    }
}

}  // namespace

bool tabs_to_editor_layouts(UiState& state) {
    bool built = false;
    for (const auto& [thread_id, tabs] : state.tabs) {
        if (tabs.files.empty() || state.editors.contains(thread_id)) continue;
        json group_tabs = json::array();
        std::optional<std::string> active;
        std::string first;
        for (const auto& file : tabs.files) {
            // Files that are gone are left out. With A gone, B and C present and A active, the
            // layout holds B and C, and B becomes active as the first one kept.
            if (!open_file_exists(file.root, file.path)) continue;
            const auto id = tab_id(file);
            if (group_tabs.empty()) first = id;
            if (tabs.active == id) active = id;
            group_tabs.push_back(json{{"root", file.root}, {"path", file.path}});
        }
        // No layout is made for a thread with no file left, and this alone does not count as a
        // change.
        if (group_tabs.empty()) continue;
        json layout = {{"kind", "group"},
                       {"id", "g1"},
                       {"active", active.value_or(first)},
                       {"tabs", std::move(group_tabs)}};
        state.editors[thread_id] = json{{"layout", std::move(layout)}, {"focus", "g1"}};
        built = true;
    }
    return built;
}

UiState migrate_thread_tabs(UiState state) {
    if (!tabs_to_editor_layouts(state)) return state;
    // Layouts are stored while the old lists are still there, so a failure here loses no tabs. If
    // only the second save fails, the next run skips these threads because they already have
    // layouts.
    if (auto saved = save_ui_state(state, true); !saved) {
        app::log_error("[uistate] the tabs could not be migrated, the old ones are kept: " +
                       saved.error().message());
        return state;
    }
    for (auto& [thread_id, tabs] : state.tabs) tabs.files.clear();
    if (auto saved = save_ui_state(state, true); !saved)
        app::log_error("[uistate] the old tab list could not be cleared: " + saved.error().message());
    return state;
}

std::vector<std::string> move_tool_window_options(const UiState& state, const SettingsAccess& settings) {
    std::vector<std::string> written;
    auto tool_windows = state.extra.find("toolWindows");
    if (tool_windows == state.extra.end() || !tool_windows->second.is_object()) return written;
    auto appearance = tool_windows->second.find("appearance");
    if (appearance == tool_windows->second.end() || !appearance->is_object()) return written;

    const SettingsLayer layer = settings.load_global_layer();
    // Without a usable layer there is no telling which keys are already set, so nothing is
    // written.
    if (!layer.usable) {
        app::log_error("[uistate] the tool window options are not passed: " + layer.path + " cannot be used");
        return written;
    }
    for (const auto& [option, key] : kToolWindowOptions) {
        auto value = appearance->find(option);
        if (value == appearance->end() || !value->is_boolean()) continue;
        if (sets_key(layer.content, key)) continue;
        const std::string setting(key);
        // A returned value is the error text. The failed setting is left out of the answer and the
        // remaining options are still tried.
        if (auto failed = settings.write_setting(setting, *value)) {
            app::log_error("[uistate] " + setting + " could not be written: " + *failed);
            continue;
        }
        written.push_back(setting);
    }
    return written;
}

}  // namespace tarnwick::uistate
