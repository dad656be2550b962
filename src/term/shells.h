// Which shell a plain terminal runs, with which arguments, in which folder, under which environment,
// and the shells offered to the user. Everything reads the environment at the time of the call.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::term {

namespace fs = std::filesystem;

inline constexpr std::string_view system_shells_file = "/etc/shells";

// The first executable file of that name in the PATH folders.
std::optional<fs::path> find_shell_on_path(std::string_view name);

// $SHELL when it is set and not empty, else "/bin/sh".
std::string default_shell();

// The default shell, then the shells of the shells file named bash, zsh, fish and sh (in that
// order of names, each name in the file's order); only existing files, each file once.
std::vector<std::string> available_shells(const fs::path& shells_file = fs::path(system_shells_file));

// Appends candidate when it is an existing file that no listed entry names already (compared in
// canonical form); the candidate is kept as written.
void push_shell_unique(std::vector<fs::path>& list, const fs::path& candidate);

struct ShellCommand {
    std::string program;
    std::vector<std::string> args;
};
// The requested shell trimmed of white space, or the default shell when that leaves nothing; the
// arguments as requested.
ShellCommand shell_command(const std::optional<std::string>& shell, const std::vector<std::string>& args);

// The program's file name without a final ".exe" or ".EXE"; the whole text when that is empty.
std::string shell_title(std::string_view program);

// The requested folder when it is absolute and exists, else $HOME when that is an existing folder,
// else "/".
fs::path resolve_start_folder(std::string_view requested);

// TERM, COLORTERM, TERM_PROGRAM, TERM_PROGRAM_VERSION, LANG (only when neither the request nor this
// process sets one), then the requested entries over them.
std::map<std::string, std::string> terminal_environment(const std::map<std::string, std::string>& requested);

// What a shell is given so that it marks its prompts (OSC 133: C as a command starts, D;code as it
// ends) and reports its folder (OSC 7) as a plain terminal reads them: for bash, PS0 and
// PROMPT_COMMAND; nothing for other shells. Entries the request sets are left alone.
std::map<std::string, std::string> shell_integration_environment(
    std::string_view program, const std::map<std::string, std::string>& requested);

}  // namespace tarnwick::term
