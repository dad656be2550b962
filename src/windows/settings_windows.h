// The settings windows the back end decided to open (at most one at a time), each with what its front
// end is to show when it starts, and the thread a window works on.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/poison_lock.h"

namespace tarnwick::windows {

struct SettingsLaunch {
    std::string owner;
    std::optional<std::string> page;
    std::optional<std::string> thread_id;
    std::optional<std::string> project_id;
    bool new_projects = false;
    bool operator==(const SettingsLaunch&) const = default;
};
// {page, newProjects, owner, threadId, projectId}
nlohmann::ordered_json to_json(const SettingsLaunch& launch);

struct SettingsWindowEntry {
    SettingsLaunch launch;
    bool launch_pending = false;
    bool unsaved = false;
    bool creating = false;
};

using SettingsWindowMap = std::map<std::string, SettingsWindowEntry, std::less<>>;

// The entry with the smallest label, with its label.
std::optional<std::pair<std::string, SettingsWindowEntry>> first_settings_window(
    const SettingsWindowMap& map);

class SettingsWindows {
public:
    // An unknown label changes nothing.
    Result<void> set_settings_window_unsaved(std::string_view label, bool unsaved);
    Result<void> request_settings_navigation(std::string_view label, std::optional<std::string> page,
                                             bool new_projects);
    // Once with the page and new-projects choice after each request; otherwise without them.
    Result<SettingsLaunch> take_settings_launch(std::string_view label);
    Result<bool> forget_settings_window(std::string_view label);
    Result<void> mark_settings_window_born(std::string_view label);
    // Puts the old entry back in place of the new one, in one hold of the lock.
    Result<void> restore_settings_window(std::string_view new_label, std::string old_label,
                                         SettingsWindowEntry old_entry);
    std::optional<SettingsWindowEntry> entry(std::string_view label) const;

    // Runs `decide` on the map under the lock (the decision step of opening a settings window).
    template <class Decide>
    auto with_windows(Decide&& decide) {
        return windows_.change(decide);
    }

private:
    app::Guarded<SettingsWindowMap> windows_;
};

// settings_window_launch: the launch record of the calling settings window.
Result<SettingsLaunch> settings_window_launch_record(std::string_view label, SettingsWindows& settings);

// The thread the window showing this project works on: the project's stored active thread, or with
// no project the UI state's.
std::optional<std::string> active_thread_of_project(const std::optional<std::string>& project_id);

}  // namespace tarnwick::windows
