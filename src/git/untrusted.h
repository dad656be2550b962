// What keeps a repository's own programs from running while its folder is untrusted. git runs the
// programs its configuration and attributes name (hooks, filters, text conversions, external
// diffs, merge drivers, the file monitor, transports, credential helpers, signing programs); the
// configuration that names them is the repository's (`.git/config`, `config.worktree` and what they
// include), the attributes only choose among the drivers configuration defines. So each key of the
// repository's scopes that names a program is given again at the command-line scope, with the
// value the user's own configuration (system, global, the environment's) gives it, else one that
// runs nothing of the repository's; hooks, the file monitor and submodule recursion are off whatever
// the configuration says. What configuration cannot replace, the command line does.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "git/runner.h"

namespace tarnwick::git {

namespace fs = std::filesystem;

// One configuration entry as git lists it: its scope ("system", "global", "local", "worktree",
// "command"), the file it came from ("" when not a file), the key (section and variable lower case,
// the subsection as written) and the value (none for a key given without "=", read as true).
struct ConfigEntry {
    std::string scope;
    std::string origin;
    std::string key;
    std::optional<std::string> value;
};

// `git config --list --show-scope --show-origin -z` output as entries, in order; a malformed tail
// is dropped.
std::vector<ConfigEntry> parse_config_listing(std::string_view listing);

// The programs that stand in for the repository's: `ssh` for core.sshCommand (the program's own
// GIT_SSH, else "ssh"), `git` for a merge driver (git's own three-way merge of the file).
struct StandIns {
    std::string ssh = "ssh";
    std::string git = "git";
};

// The keys and values that neutralise `entries` (git's whole configuration in its reading order),
// in the order they are to be given.
std::vector<std::pair<std::string, std::string>> neutral_config(const std::vector<ConfigEntry>& entries,
                                                                const StandIns& stand_ins);

// The environment of every git in an untrusted folder: the neutral configuration as
// GIT_CONFIG_PARAMETERS after what the program's own environment holds there (the command-line
// scope, which git also hands to the gits it starts in submodules), no pager, editor or external
// diff of the environment's, and no git proxy command the repository names. The configuration is
// read with one `git config` in the folder and kept while the files it came from, the files they
// include and the files git would read stay as they were.
std::vector<EnvChange> untrusted_environment(const fs::path& folder);

// Whether the repository's configuration names the program a remote runs for a fetch
// (remote.<name>.uploadpack) or a push (remote.<name>.receivepack). git takes the first value it
// reads of these, so no later scope replaces them: the command line does.
struct NamedTransports {
    bool upload_pack = false;
    bool receive_pack = false;
};

// The arguments of a run in an untrusted folder. `git diff` is the one command that runs an
// external diff (diff.external, a diff driver's command) unless told not to, and no value of those
// keys runs git's own, so it is told `--no-ext-diff`; fetch, pull and ls-remote are told git's own
// upload-pack and push git's own receive-pack when the repository names others. Other arguments
// stay as given.
std::vector<std::string> untrusted_arguments(const std::vector<std::string>& args, NamedTransports named);
// What the folder's configuration names (read as untrusted_environment reads it).
NamedTransports named_transports(const fs::path& folder);
// untrusted_arguments with what the folder's configuration names. A push that goes to a repository
// on this machine (a path or a file:// URL) is also told a receive-pack that runs none of that
// repository's hooks: git runs it there without this command line's configuration.
std::vector<std::string> untrusted_arguments(const fs::path& folder, const std::vector<std::string>& args);
// A URL git reaches as a path on this machine: a file:// URL, or a path (no "://", "::" or
// "host:" before the first slash).
bool is_local_url(std::string_view url);

// A value quoted for GIT_CONFIG_PARAMETERS ('...' with ' and ! escaped as git's own quoting does).
std::string config_parameter_quote(std::string_view text);

}  // namespace tarnwick::git
