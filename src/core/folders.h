// The two folders everything outside the repositories lives in: the maker's shared folder and the
// data folder. Both programs resolve them with the same rules; nothing is cached and nothing is
// created here (the store that writes creates what it needs).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tarnwick::app {

namespace fs = std::filesystem;

// The user's profile folder: $HOME, else the password database entry.
Result<fs::path> profile_dir();
// $QUORREL_HOME when set and not empty, exactly as given; else ~/.quorrel.
Result<fs::path> quorrel_home_dir();
// $QUORREL_HOME/ui-state when set and not empty; else ~/.tarnwick.
Result<fs::path> ui_state_dir();
Result<fs::path> threads_dir();
Result<fs::path> developments_dir();
// Where the tools installer puts language servers, formatters and linters, and where they are run from.
Result<fs::path> tools_dir();

// base/name/run-<run>.json, where name must be one plain path component; else the error text.
Expected<fs::path, std::string> run_file_path(const fs::path& base, std::string_view name, std::uint64_t run);

// True when name is a single normal path component: not empty, not "." or "..", no separator
// ('/' or '\'), no drive prefix. Every id from outside passes this before it is joined to a folder.
bool is_single_component(std::string_view name);

// A folder of files shipped with the program: <name> in the window shell's resource folder
// (<prefix>/share/tarnwick), else beside the program (where the build puts them); nothing when
// neither is a folder.
std::optional<fs::path> shipped_folder(std::string_view name, const std::optional<fs::path>& resource_dir);
std::optional<fs::path> shipped_folder_in(std::string_view name, const std::optional<fs::path>& resource_dir,
                                          const std::optional<fs::path>& program_dir);
// The UI language packs shipped with the program: the shipped folder "languages".
std::optional<fs::path> shipped_languages_dir(const std::optional<fs::path>& resource_dir);
std::optional<fs::path> shipped_languages_dir_in(const std::optional<fs::path>& resource_dir,
                                                 const std::optional<fs::path>& program_dir);

// Files of other subsystems placed in the data folder.
Result<fs::path> preferences_path();
Result<fs::path> ui_state_path();
Result<fs::path> mobile_state_path();

}  // namespace tarnwick::app
