// Finding the program that a name starts: the Linux rules that run here, and the Windows rules
// (PATH, PATHEXT, batch files through cmd.exe) kept as pure functions for values that peers and
// stored files may carry.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/expected.h"

namespace tarnwick::platform {

namespace fs = std::filesystem;

using EnvEntries = std::vector<std::pair<std::string, std::string>>;

// The folders of a Linux PATH text in order. Empty entries are dropped: they would mean the current
// folder, and a program is never picked out of whatever folder we happen to stand in.
std::vector<std::string> split_path_list(std::string_view path);

// The first executable regular file <folder>/<name> along path. A name with a "/" is not searched:
// it is the answer when it names an executable file.
std::optional<fs::path> find_program_in_path(std::string_view name, std::string_view path);

// The same search along this process's own PATH (none when PATH is unset).
std::optional<fs::path> find_program_on_path(std::string_view name);

// The same search along the PATH that a child started with env would see: the last "PATH" entry
// of env, else this process's own.
std::optional<fs::path> find_program_in_env(std::string_view name, const EnvEntries& env);

namespace windows {

// The program to start and the arguments that go before the caller's own.
struct ResolvedProgram {
    std::string program;
    std::vector<std::string> leading_args;
    bool operator==(const ResolvedProgram&) const = default;
};

// What a failed search looked through.
struct NotFound {
    std::string path;
    std::string pathext;
    bool operator==(const NotFound&) const = default;
};

using IsFile = std::function<bool(const std::string&)>;

inline constexpr std::string_view default_pathext = ".COM;.EXE;.BAT;.CMD";

// Splits a Windows path list at ";" where a double-quoted part may hold ";"; quotes are removed and
// empty entries dropped.
std::vector<std::string> split_path_list(std::string_view path);

// Folder and name joined with one backslash (none added when the folder ends in "\" or "/").
std::string join(std::string_view folder, std::string_view name);

// An absolute path or a relative path of more than one component is the answer when something is
// there; a bare name is tried as <folder>\<name><ext> for each folder of path and each extension of
// pathext, in that order. The bare name without an extension is never tried.
std::optional<std::string> search_program_in_paths(std::string_view name, std::string_view path,
                                                   std::string_view pathext, const IsFile& is_file);

// A found ".bat" or ".cmd" file (any ASCII case, exactly three letters) runs as cmd.exe /C <file>;
// anything else runs as it is.
ResolvedProgram wrap_batch_file(std::string program);

// The program a name starts: what the search finds (else the name as given), wrapped when it is a
// batch file. path none means PATH is unset, so nothing is found; pathext none means the default.
ResolvedProgram resolve_program(std::string_view name, std::optional<std::string_view> path,
                                std::optional<std::string_view> pathext, const IsFile& is_file);

// The search with PATH and PATHEXT taken from the last entries of env named so (ASCII case ignored),
// else from the process values given, else (PATHEXT only) the default list.
Expected<ResolvedProgram, NotFound> resolve_program_in_env(std::string_view name, const EnvEntries& env,
                                                           std::optional<std::string> process_path,
                                                           std::optional<std::string> process_pathext,
                                                           const IsFile& is_file);

}  // namespace windows

}  // namespace tarnwick::platform
