// A settings bundle: the global layer's text and the page's own stored values in one JSON file, so a
// user can carry the settings to another machine. Project layers never travel.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "settings/layers.h"

namespace tarnwick::editor::settings {

inline constexpr std::string_view kBundleFormat = "tarnwick-settings";
inline constexpr std::uint64_t kBundleVersion = 1;

struct CheckedBundle {
    std::string settings;  // the layer's text exactly as the file holds it
    TextMap<std::string> storage;
    // Keys that choose a program we run or what it runs with ("terminal.shellPath"): the page asks
    // before such an import is applied.
    std::vector<std::string> program_keys;
};

// The checks in their order; the first failure is the reason (settingsValueInvalid, its message the
// reason text).
Result<CheckedBundle> check_bundle(std::string_view bytes);

// {format, settings, storage, version}, two-space indented, no line break at the end.
std::string bundle_text(std::string_view settings, const TextMap<std::string>& storage);

// Writes the global layer's text and `storage` to `target`, readable by the owner only (environment
// maps may hold tokens).
Result<void> export_bundle(const SettingsFiles& files, const fs::path& target,
                           const TextMap<std::string>& storage);

// Reads and checks the bundle at `source`.
Result<CheckedBundle> read_bundle(const fs::path& source);

// Replaces the global layer with the bundle's text, unchanged, under the write lock.
Result<void> write_global_layer_text(const SettingsFiles& files, std::string_view text);

}  // namespace tarnwick::editor::settings
