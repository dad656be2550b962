// A run configuration's command as a program and its arguments: the program itself (relative to the
// working folder, found on the search path, or as written), or the shell running the whole text as
// a command line; and the command line shown to the user.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::runconfig {

namespace fs = std::filesystem;

struct LaunchSpec {
    std::string program;
    std::vector<std::string> args;
    // The arguments reach the program as written (a shell's command line), not quoted further.
    bool verbatim = false;
    // The command line shown to the user.
    std::string display;
    bool operator==(const LaunchSpec&) const = default;
};

// Any of the 23 characters a shell reads specially (line feed " # $ % & ' ( ) * ; < = > ? [ \ ] ` { | } ~).
bool has_shell_metachar(std::string_view text);
// Any character of Unicode's White_Space property.
bool has_white_space(std::string_view text);
// In quotation marks, inner ones after a backslash, when it holds white space or a metacharacter.
std::string display_quote(std::string_view text);

// The text as a command line of /bin/sh.
LaunchSpec shell_launch_spec(std::string_view command);
// The same under Windows' command interpreter: COMSPEC when set and not empty, else "cmd.exe", with
// "/D", "/S", "/C" and the command in quotation marks, nothing inside escaped.
LaunchSpec comspec_launch_spec(std::string_view command, const std::optional<std::string>& comspec);
// The file names a bare name may have on Windows' search path by PATHEXT (".COM;.EXE;.BAT;.CMD" when
// unset or blank): the name alone when it ends in one of them (ASCII case ignored), else the name with
// each in lower case.
std::vector<std::string> executable_candidates(std::string_view name,
                                               const std::optional<std::string>& pathext);

// The first folder of the search path (split on ':', empty entries skipped) that holds `name` as an
// executable file that is not a folder.
std::optional<fs::path> find_in_path(std::string_view name, const std::optional<std::string>& search_path);

// The launch of a configuration's command and arguments in the canonical working folder. The search
// path is that of the first `env` entry whose name is "path" in any ASCII case, else `process_path`.
LaunchSpec resolve_launch(std::string_view command, const std::vector<std::string>& args, const fs::path& cwd,
                          const std::map<std::string, std::string>& env,
                          const std::optional<std::string>& process_path);

}  // namespace tarnwick::runconfig
