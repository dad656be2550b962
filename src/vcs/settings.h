// What the version-control layer reads of the editor settings: the configured git executable.
#pragma once

#include <filesystem>
#include <optional>

namespace tarnwick::vcs {

namespace fs = std::filesystem;

// `path` of table [vcs.git] in the given settings.toml, trimmed; none for a missing or unreadable
// file, a parse failure, a missing or non-string value, or a blank one.
std::optional<fs::path> git_path_from_settings(const fs::path& settings_toml);
// `vcs.git.executable` of the given JSON settings layer (where the settings pages write it), trimmed;
// none for a missing or unreadable file, a value that is not a string, or a blank one.
std::optional<fs::path> git_path_from_json_settings(const fs::path& settings_json);
// The git executable the global editor settings name: `<data>/editor/settings.json` first, else
// `<data>/editor/settings.toml`.
std::optional<fs::path> configured_git_path();

}  // namespace tarnwick::vcs
