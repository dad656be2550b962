// The project's own file, `.tarnwick/project.json` in its root: what travels with the repository.
// Also the path rules that keep external folders portable between machines.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "projects/record_json.h"

namespace tarnwick::projects {

namespace fs = std::filesystem;

// One further folder of a project: absolute, or relative to the root.
struct DeclaredExternal {
    std::string path;
    detail::ExtraKeys extra;
};

// The whole project file.
struct Declared {
    std::string id;
    std::string name;
    std::string description;
    std::vector<DeclaredExternal> externals;
    std::optional<std::string> agent_profile_id;
    std::optional<std::string> source_repository;
    std::optional<std::string> trunk;
    std::optional<bool> auto_propose;
    detail::ExtraKeys extra;
};

// <root>/.tarnwick/project.json, joined as given.
fs::path project_file_path(const fs::path& root);

// A text that is no project record is recordUnreadable, the reader's words as its message.
Result<Declared> parse_declared(std::string_view text);
// Indented two spaces, keys in their fixed order, no line break after the closing brace; a text that
// cannot be written is ioError.
Result<std::string> declared_text(const Declared& declared);

// rootMissing, notAProject, ioError or projectUnreadable.
Result<Declared> read_project_file(const fs::path& root);
Result<void> write_project_file(const fs::path& root, const Declared& declared);
// True only when the path names an existing file.
bool project_file_exists(const fs::path& root);

// A fresh version 4 UUID in lower-case hyphenated text.
std::string new_project_id();

// The project file of a new project: rootMissing or projectExists before anything is written.
Result<Declared> create_project_file(const fs::path& root, std::string name, std::string description,
                                     std::optional<std::string> source_repository);

// "/…", "\\…", or a drive letter with ":" and a separator; the same on every system.
bool is_absolute_path_text(std::string_view text);
// The folder a declared path names: taken as it is when absolute, else joined to the root.
fs::path resolve_declared_path(const fs::path& root, std::string_view text);
// The target relative to the base, with "/" separators.
std::string relative_path_text(const fs::path& base, const fs::path& target);
// The path below the root with "/" separators; none when it is not strictly below.
std::optional<std::string> relative_path_under(const fs::path& root, const fs::path& path);
// Both normalised and compared component by component.
bool same_folder(const fs::path& a, const fs::path& b);
// A path as text, with bytes that are not UTF-8 replaced.
std::string display_text(const fs::path& path);

// The externals an update writes: an entry that already names a given folder is kept as it is.
std::vector<DeclaredExternal> map_externals_for_update(const fs::path& root,
                                                       const std::vector<DeclaredExternal>& current,
                                                       const std::vector<std::string>& folders);

}  // namespace tarnwick::projects
