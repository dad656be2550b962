/*
 * Keeps the unsaved marks and launch data of windows in two maps keyed by label, each behind its
 * own mutex. The settings prefix decides where a label belongs: WindowRegistry refuses to add such
 * labels, and SettingsWindows builds its keys from the prefix and the owner. For a settings window
 * record_launch has to come first, because it alone creates the entry; an unsaved mark set before
 * that is dropped.
 */
#include "app/window_registry.h"

namespace tarnwick::app {

namespace {

// Called with the registry's mutex held, so it must not call back into the registry.
AppError unknown_window(std::string_view label) {
    const std::string name(label);
    if (is_settings_label(label))
        return errors::window_failed("'" + name + "' is a settings window, not a window of the application");
    return errors::window_failed("the window '" + name + "' is not one the core knows");
}

}  // namespace

bool is_settings_label(std::string_view label) { return label.starts_with(kSettingsPrefix); }

WindowRegistry::WindowRegistry() { windows_.emplace("main", WindowEntry{}); }

Result<WindowEntry> WindowRegistry::app_window_entry(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::unexpected(unknown_window(label));
    // A copy made under the lock: later changes in the registry do not show in it.
    return it->second;
}

Result<std::optional<UnsavedWindow>> WindowRegistry::unsaved_window_elsewhere(std::string_view label) const {
    std::lock_guard lock(mutex_);
    for (const auto& [name, entry] : windows_) {
        // With main and w2 both unsaved, asking for main finds w2 and asking for w2 finds main. An
        // unlisted label is no error; it just excludes nothing.
        if (name != label && entry.unsaved) return UnsavedWindow{name, entry.project_id};
    }
    return std::optional<UnsavedWindow>{};
}

Result<void> WindowRegistry::mark_app_window_unsaved(std::string_view label, bool unsaved) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::unexpected(unknown_window(label));
    it->second.unsaved = unsaved;
    return {};
}

bool WindowRegistry::add_window(std::string label, std::optional<std::string> project_id) {
    if (is_settings_label(label)) return false;
    std::lock_guard lock(mutex_);
    // For a label already there try_emplace changes nothing: the given project_id is dropped and
    // the answer is false, as for a refused label.
    auto [it, added] = windows_.try_emplace(std::move(label));
    if (added) it->second.project_id = std::move(project_id);
    return added;
}

void WindowRegistry::forget(std::string_view label) {
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
}

nlohmann::ordered_json to_json(const SettingsWindowLaunch& launch) {
    // The return type is spelled out because one branch returns a string and the other nullptr. An
    // unset field keeps its key, with null as the value.
    auto text_or_null = [](const std::optional<std::string>& value) -> nlohmann::ordered_json {
        if (value) return *value;
        return nullptr;
    };
    nlohmann::ordered_json json;
    json["page"] = text_or_null(launch.page);
    json["newProjects"] = launch.new_projects;
    json["owner"] = launch.owner;
    json["threadId"] = text_or_null(launch.thread_id);
    json["projectId"] = text_or_null(launch.project_id);
    return json;
}

Result<void> SettingsWindows::mark_settings_window_unsaved(std::string_view label, bool unsaved) {
    std::lock_guard lock(mutex_);
    // An unknown label still answers success here, while mark_app_window_unsaved reports it as an
    // error.
    if (auto it = windows_.find(label); it != windows_.end()) it->second.unsaved = unsaved;
    return {};
}

Result<SettingsWindowLaunch> SettingsWindows::take_settings_window_launch(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) {
        SettingsWindowLaunch none;
        // The label settings-main gives the owner main. Nothing is stored for the label.
        if (is_settings_label(label)) none.owner = std::string(label.substr(kSettingsPrefix.size()));
        return none;
    }
    Entry& entry = it->second;
    SettingsWindowLaunch answer = entry.launch;
    if (entry.pending) {
        entry.pending = false;
    } else {
        // Only the answer is trimmed; the stored launch stays whole, and owner, thread and project
        // are still handed out.
        answer.page.reset();
        answer.new_projects = false;
    }
    return answer;
}

void SettingsWindows::record_launch(SettingsWindowLaunch launch) {
    std::lock_guard lock(mutex_);
    // The key is built from launch.owner before launch is moved away. An existing entry is reused,
    // so its unsaved mark outlasts the new launch, while a launch not yet taken is overwritten.
    Entry& entry = windows_[std::string(kSettingsPrefix) + launch.owner];
    entry.launch = std::move(launch);
    entry.pending = true;
}

bool SettingsWindows::unsaved(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it != windows_.end() && it->second.unsaved;
}

void SettingsWindows::forget(std::string_view label) {
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
}

}  // namespace tarnwick::app
