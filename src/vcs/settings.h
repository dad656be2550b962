// What the version-control layer reads of the editor settings: the configured git executable, and
// the default of the settings' `files` section with its reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

struct FileSettings {
    bool auto_save = true;
    bool sync_on_focus = true;
    std::vector<std::string> exclude{"**/.git", "**/node_modules", "**/target"};
    std::vector<std::string> ignored_names{"*.pyc",     "*.pyo",       "*.rbc", "*.yarb",     "*~",
                                           ".DS_Store", ".git",        ".hg",   ".jj",        ".svn",
                                           "CVS",       "__pycache__", "_svn",  "vssver.scc", "vssver2.scc",
                                           "Thumbs.db", "desktop.ini"};
    bool trim_trailing_whitespace = true;
    bool ensure_final_newline = true;
    std::uint32_t local_history_days = 5;
    std::uint32_t local_history_max_mb = 512;
    std::map<std::string, std::string> file_types;
    std::map<std::string, std::string> file_type_overrides;
    bool operator==(const FileSettings&) const = default;
};

// A `files` section read over the defaults: a field it leaves out keeps its default; a section that
// cannot be read (not an object, a field of the wrong type or out of range) gives the whole default.
FileSettings file_settings_from_json(const nlohmann::json* section);
nlohmann::ordered_json to_json(const FileSettings& settings);

}  // namespace tarnwick::vcs
