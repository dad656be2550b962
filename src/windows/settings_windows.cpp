/*
 * Records the settings windows behind one lock and hands their front ends what to show. An entry
 * carries two flags that steer its life: `creating` holds until the window is marked born, and
 * `launch_pending` is set by a request and cleared when the launch record is taken.
 * open_settings_window adds entries through with_windows, while the methods here change, read,
 * remove or restore them. The last function finds the thread to work on from stored state, without
 * touching the map.
 */
#include "windows/settings_windows.h"

#include "core/error_log.h"
#include "projects/state_store.h"
#include "windows/registry.h"
#include "windows/stored_ui_state.h"

namespace tarnwick::windows {

namespace {

nlohmann::ordered_json text_or_null(const std::optional<std::string>& value) {
    if (value) return *value;
    return nullptr;
}

}  // namespace

// Absent values are written as null, so the five keys are present in each answer, in this order.
nlohmann::ordered_json to_json(const SettingsLaunch& launch) {
    nlohmann::ordered_json json;
    json["page"] = text_or_null(launch.page);
    json["newProjects"] = launch.new_projects;
    json["owner"] = launch.owner;
    json["threadId"] = text_or_null(launch.thread_id);
    json["projectId"] = text_or_null(launch.project_id);
    return json;
}

std::optional<std::pair<std::string, SettingsWindowEntry>> first_settings_window(
    const SettingsWindowMap& map) {
    if (map.empty()) return std::nullopt;
    // Returns a copy of the pair, which stays valid when open_settings_window erases the entry
    // right afterwards.
    return *map.begin();
}

Result<void> SettingsWindows::set_settings_window_unsaved(std::string_view label, bool unsaved) {
    return windows_.change([&](SettingsWindowMap& map) {
        if (auto it = map.find(label); it != map.end()) it->second.unsaved = unsaved;
    });
}

Result<void> SettingsWindows::request_settings_navigation(std::string_view label,
                                                          std::optional<std::string> page,
                                                          bool new_projects) {
    return windows_.change([&](SettingsWindowMap& map) {
        auto it = map.find(label);
        if (it == map.end()) return;
        // Overwrites the page even with none, so an earlier request's page does not linger; of two
        // requests before a take, the last one wins. Owner, thread and project stay as they were.
        it->second.launch.page = std::move(page);
        it->second.launch.new_projects = new_projects;
        it->second.launch_pending = true;
    });
}

Result<SettingsLaunch> SettingsWindows::take_settings_launch(std::string_view label) {
    return windows_.change([label](SettingsWindowMap& map) {
        auto it = map.find(label);
        if (it == map.end()) {
            // An unknown label is no error: the answer carries just the owner read from the label,
            // "main" for "settings-main", and an empty owner for the bare prefix.
            SettingsLaunch none;
            if (label.size() > kSettingsPrefix.size() && is_settings_label(label))
                none.owner = std::string(label.substr(kSettingsPrefix.size()));
            return none;
        }
        // The stripping below touches this copy, not the stored record. A first take after a
        // request for a page returns that page; a second one returns none, with owner, thread and
        // project unchanged.
        SettingsLaunch answer = it->second.launch;
        if (it->second.launch_pending) {
            it->second.launch_pending = false;
        } else {
            answer.page.reset();
            answer.new_projects = false;
        }
        return answer;
    });
}

Result<bool> SettingsWindows::forget_settings_window(std::string_view label) {
    return windows_.change([label](SettingsWindowMap& map) {
        auto it = map.find(label);
        if (it == map.end()) return false;
        map.erase(it);
        return true;
    });
}

Result<void> SettingsWindows::mark_settings_window_born(std::string_view label) {
    return windows_.change([label](SettingsWindowMap& map) {
        if (auto it = map.find(label); it != map.end()) it->second.creating = false;
    });
}

Result<void> SettingsWindows::restore_settings_window(std::string_view new_label, std::string old_label,
                                                      SettingsWindowEntry old_entry) {
    return windows_.change([&](SettingsWindowMap& map) {
        // Erased before the old entry is put back, so the old entry would survive even if both
        // labels were the same.
        if (auto it = map.find(new_label); it != map.end()) map.erase(it);
        map.insert_or_assign(std::move(old_label), std::move(old_entry));
    });
}

std::optional<SettingsWindowEntry> SettingsWindows::entry(std::string_view label) const {
    auto found = windows_.use([label](const SettingsWindowMap& map) -> std::optional<SettingsWindowEntry> {
        auto it = map.find(label);
        if (it == map.end()) return std::nullopt;
        return it->second;
    });
    // A failure of the guard reads the same as an unknown label here: none.
    return found ? *found : std::nullopt;
}

Result<SettingsLaunch> settings_window_launch_record(std::string_view label, SettingsWindows& settings) {
    // Needed because take_settings_launch answers unknown labels with a nearly empty record
    // instead of an error.
    if (!is_settings_label(label))
        return std::unexpected(
            errors::window_failed("'" + std::string(label) + "' is not a settings window"));
    return settings.take_settings_launch(label);
}

std::optional<std::string> active_thread_of_project(const std::optional<std::string>& project_id) {
    if (!project_id) return stored_active_thread();
    auto state = projects::load_project_state(*project_id);
    // An unreadable state is logged and answered with none, so opening the settings goes on
    // without a thread. A project with no stored state gives none without a log line.
    if (!state) {
        app::log_error("[windows] the active thread of '" + *project_id +
                       "' is unreadable: " + state.error().message());
        return std::nullopt;
    }
    if (!*state) return std::nullopt;
    return (*state)->active_thread;
}

}  // namespace tarnwick::windows
