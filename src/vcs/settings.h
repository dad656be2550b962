// What the version-control layer reads of the editor settings: the configured git executable.
#pragma once

#include <filesystem>
#include <optional>

namespace tarnwick::vcs {

namespace fs = std::filesystem;

// `vcs.git.executable` of the given settings.toml read as the global layer over the defaults,
// trimmed; none for a layer left out (unreadable, not TOML, not fitting the settings) or a blank value.
std::optional<fs::path> git_path_from_settings(const fs::path& settings_toml);
// The same of an interim JSON layer, read as a global layer would be; the file is not changed.
std::optional<fs::path> git_path_from_json_settings(const fs::path& settings_json);
// The git executable the global editor settings name (<data>/editor/settings.toml).
std::optional<fs::path> configured_git_path();

}  // namespace tarnwick::vcs
