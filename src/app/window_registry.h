// The two window registries the dispatcher's inline commands work on: the application's windows and
// the settings windows. These stand in for the windows subsystem's registries with just what the
// inline commands and the window-event listener use; that subsystem takes them over whole.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/error.h"

namespace tarnwick::app {

// Labels of settings windows begin with this (the rest is the owner's label).
inline constexpr std::string_view kSettingsPrefix = "settings-";
bool is_settings_label(std::string_view label);

struct WindowEntry {
    std::optional<std::string> project_id;
    bool unsaved = false;
};

struct UnsavedWindow {
    std::string label;
    std::optional<std::string> project_id;
};

// The application's windows by label, in byte order; starts with `main`. Never holds a settings window.
class WindowRegistry {
public:
    WindowRegistry();

    Result<WindowEntry> app_window_entry(std::string_view label) const;
    // The first window in label order, other than `label`, whose unsaved mark is set.
    Result<std::optional<UnsavedWindow>> unsaved_window_elsewhere(std::string_view label) const;
    Result<void> mark_app_window_unsaved(std::string_view label, bool unsaved);

    // Lists a window (a settings label is refused); an existing entry keeps its marks.
    bool add_window(std::string label, std::optional<std::string> project_id = std::nullopt);
    void forget(std::string_view label);

private:
    mutable std::mutex mutex_;
    std::map<std::string, WindowEntry, std::less<>> windows_;
};

// What a settings window's page asks for when it starts: `page`, `newProjects`, `owner`, `threadId`,
// `projectId`, written in that order.
struct SettingsWindowLaunch {
    std::optional<std::string> page;
    bool new_projects = false;
    std::string owner;
    std::optional<std::string> thread_id;
    std::optional<std::string> project_id;
};
nlohmann::ordered_json to_json(const SettingsWindowLaunch& launch);

class SettingsWindows {
public:
    Result<void> mark_settings_window_unsaved(std::string_view label, bool unsaved);
    // The launch record once whole after each recorded launch; afterwards without page and new-projects.
    Result<SettingsWindowLaunch> take_settings_window_launch(std::string_view label);

    // Records a launch for the settings window of `launch.owner` and marks it pending.
    void record_launch(SettingsWindowLaunch launch);
    bool unsaved(std::string_view label) const;
    void forget(std::string_view label);

private:
    struct Entry {
        SettingsWindowLaunch launch;
        bool pending = false;
        bool unsaved = false;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> windows_;
};

}  // namespace tarnwick::app
