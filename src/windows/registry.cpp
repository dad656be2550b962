/*
 * Keeps one guarded map from window label to what that window shows, and answers questions about
 * it. Reads go through `use` and writes through `change`, and the answers are copies, so a caller
 * holds no reference into the map once a call returns. A failure of the guard travels as the
 * Result's error, while an absent label is a plain value in some methods and windowFailed in
 * others. The free functions work without the map: they build and test labels, choose the next
 * project label from a snapshot and send the change event.
 */
#include "windows/registry.h"

#include <set>

#include "core/error_log.h"

namespace tarnwick::windows {

namespace {

// An unsigned 32-bit decimal: an optional leading "+", then digits only, no overflow.
std::optional<std::uint32_t> read_u32(std::string_view text) {
    // One plus is dropped, so "+7" reads as 7, while "+" alone and "++7" give none.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the value is at most UINT32_MAX before the next
        // multiplication and the 64-bit sum cannot wrap: 4294967295 passes, 4294967296 gives none.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

bool is_settings_label(std::string_view label) { return label.starts_with(kSettingsPrefix); }

std::string settings_label_of(std::string_view owner) {
    return std::string(kSettingsPrefix) + std::string(owner);
}

AppError unknown_window_error(std::string_view label) {
    const std::string name(label);
    if (is_settings_label(label))
        return errors::window_failed("'" + name + "' is a settings window, not a window of the application");
    return errors::window_failed("the window '" + name + "' is not one the core knows");
}

WindowRegistry::WindowRegistry() {
    ignore_failure(
        windows_.change([](auto& windows) { windows.emplace(std::string(kMainLabel), WindowEntry{}); }),
        "a new registry's lock is not poisoned");
}

Result<WindowSnapshot> WindowRegistry::window_list() const {
    return windows_.use([](const auto& windows) {
        WindowSnapshot snapshot;
        snapshot.reserve(windows.size());
        // The map iterates in key order, which sorts the snapshot by bytes: "main", "project-1",
        // "project-10", "project-2".
        for (const auto& [label, entry] : windows) snapshot.push_back({label, entry.project});
        return snapshot;
    });
}

Result<std::size_t> WindowRegistry::window_count() const {
    return windows_.use([](const auto& windows) { return windows.size(); });
}

Result<std::optional<WindowEntry>> WindowRegistry::window_entry(std::string_view label) const {
    return windows_.use([label](const auto& windows) -> std::optional<WindowEntry> {
        auto it = windows.find(label);
        if (it == windows.end()) return std::nullopt;
        return it->second;
    });
}

Result<WindowEntry> WindowRegistry::app_window_entry(std::string_view label) const {
    auto entry = window_entry(label);
    // Two layers are unwrapped here: first the guard's failure, then the absent label, which turns
    // into windowFailed.
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) return std::unexpected(unknown_window_error(label));
    return std::move(**entry);
}

Result<void> WindowRegistry::set_window_unsaved(std::string_view label, bool unsaved) {
    auto found = windows_.change([&](auto& windows) {
        auto it = windows.find(label);
        // The lambda reports only whether the label was found; the error text is built after the
        // change has returned.
        if (it == windows.end()) return false;
        it->second.unsaved = unsaved;
        return true;
    });
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::unexpected(unknown_window_error(label));
    return {};
}

Result<std::optional<UnsavedWindow>> WindowRegistry::unsaved_window_elsewhere(std::string_view label) const {
    return windows_.use([label](const auto& windows) -> std::optional<UnsavedWindow> {
        for (const auto& [name, entry] : windows) {
            if (name != label && entry.unsaved) return UnsavedWindow{name, entry.project};
        }
        return std::nullopt;
    });
}

Result<std::optional<std::string>> WindowRegistry::project_window_label(std::string_view project_id) const {
    return windows_.use([project_id](const auto& windows) -> std::optional<std::string> {
        for (const auto& [name, entry] : windows) {
            // A window without a project never matches, not even for an empty id.
            if (entry.project && *entry.project == project_id) return name;
        }
        return std::nullopt;
    });
}

Result<bool> WindowRegistry::forget_window(std::string_view label) {
    return windows_.change([label](auto& windows) {
        auto it = windows.find(label);
        if (it == windows.end()) return false;
        windows.erase(it);
        return true;
    });
}

Result<void> WindowRegistry::set_window_content(std::string_view label, std::optional<std::string> project) {
    // Refused before the map is touched: the code below creates missing entries and would
    // otherwise list a settings window among the application's windows.
    if (is_settings_label(label)) return std::unexpected(unknown_window_error(label));
    return windows_.change([&](auto& windows) {
        auto it = windows.find(label);
        if (it == windows.end()) it = windows.emplace(std::string(label), WindowEntry{}).first;
        it->second.project = std::move(project);
        // A window shows a project or a folder, not both. This reset and the one in
        // set_window_folder keep that rule; here the folder goes even when the new project is
        // none.
        it->second.folder.reset();
    });
}

Result<void> WindowRegistry::set_window_folder(std::string_view label, std::string folder) {
    if (is_settings_label(label)) return std::unexpected(unknown_window_error(label));
    return windows_.change([&](auto& windows) {
        auto it = windows.find(label);
        if (it == windows.end()) it = windows.emplace(std::string(label), WindowEntry{}).first;
        it->second.project.reset();
        it->second.folder = std::move(folder);
    });
}

std::string next_project_window_label(const WindowSnapshot& snapshot) {
    std::set<std::uint32_t> taken;
    for (const ListedWindow& window : snapshot) {
        std::string_view label = window.label;
        if (!label.starts_with(kProjectPrefix)) continue;
        // The number counts, not its spelling: "project-2", "project-02" and "project-+2" all take
        // 2, while "project-x" takes nothing.
        if (auto n = read_u32(label.substr(kProjectPrefix.size()))) taken.insert(*n);
    }
    // Counts in 64 bits so that n can pass UINT32_MAX and end the loop instead of wrapping to 0.
    // With 1 and 3 taken, the answer is "project-2".
    std::uint64_t n = 1;
    while (n <= UINT32_MAX && taken.contains(static_cast<std::uint32_t>(n))) ++n;
    return std::string(kProjectPrefix) + std::to_string(n);
}

void emit_windows_changed(const app::events::EmitEvent& emit) {
    if (auto sent = emit("windows_changed", "null"); !sent)
        app::log_error("[windows] windows_changed could not be emitted: " + sent.error());
}

}  // namespace tarnwick::windows
