// The application's own windows (main and the project windows) and what each shows: the project, if
// any, and whether its front end reports unsaved documents. Settings windows are recorded apart
// (settings_windows.h). Every operation locks for its own duration only and never calls out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/events.h"
#include "core/poison_lock.h"

namespace tarnwick::windows {

// Settings windows are labelled with this followed by their owner's label.
inline constexpr std::string_view kSettingsPrefix = "settings-";
inline constexpr std::string_view kProjectPrefix = "project-";
inline constexpr std::string_view kMainLabel = "main";

// At least nine bytes and that exact prefix.
bool is_settings_label(std::string_view label);
// "settings-" + owner.
std::string settings_label_of(std::string_view owner);

struct WindowEntry {
    std::optional<std::string> project;
    bool unsaved = false;
    // The worktree folder a window without a project shows (Open in New Window of a worktree).
    std::optional<std::string> folder;
    bool operator==(const WindowEntry&) const = default;
};

// One window of a snapshot: its label and the project it shows.
struct ListedWindow {
    std::string label;
    std::optional<std::string> project;
    bool operator==(const ListedWindow&) const = default;
};
using WindowSnapshot = std::vector<ListedWindow>;

struct UnsavedWindow {
    std::string label;
    std::optional<std::string> project;
};

// windowFailed for a label the registry does not know (or a settings window).
AppError unknown_window_error(std::string_view label);

class WindowRegistry {
public:
    // Holds `main`, showing no project.
    WindowRegistry();

    // Every window in label byte order.
    Result<WindowSnapshot> window_list() const;
    Result<std::size_t> window_count() const;
    Result<std::optional<WindowEntry>> window_entry(std::string_view label) const;
    // The entry, or windowFailed naming the label.
    Result<WindowEntry> app_window_entry(std::string_view label) const;
    Result<void> set_window_unsaved(std::string_view label, bool unsaved);
    // The first window other than `label` with unsaved documents.
    Result<std::optional<UnsavedWindow>> unsaved_window_elsewhere(std::string_view label) const;
    // The first window showing the project.
    Result<std::optional<std::string>> project_window_label(std::string_view project_id) const;
    // Whether there was an entry.
    Result<bool> forget_window(std::string_view label);
    // Records what the window shows, creating its entry on first use; the unsaved flag is kept, the
    // folder it showed is not.
    Result<void> set_window_content(std::string_view label, std::optional<std::string> project);
    // Records the worktree folder a window without a project shows.
    Result<void> set_window_folder(std::string_view label, std::string folder);

private:
    app::Guarded<std::map<std::string, WindowEntry, std::less<>>> windows_;
};

// "project-" and the smallest N ≥ 1 that no "project-<u32>" label of the snapshot carries.
std::string next_project_window_label(const WindowSnapshot& snapshot);

// Emits `windows_changed` (null) to every window; a failure is logged, never answered.
void emit_windows_changed(const app::events::EmitEvent& emit);

}  // namespace tarnwick::windows
