// The one-time move of the old per-repository commands (`commands.json` in the data folder, one
// build and one run command per repository) into a root's run.local.toml, as personal
// configurations. The old file is only read. A root is done once run.local.toml says
// `migrated-commands = true`; until its repository has commands there, every listing looks again.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnwick::runconfig {

namespace fs = std::filesystem;

struct CommandSpec {
    std::string command;
    std::vector<std::string> args;
    std::optional<std::map<std::string, std::string>> env;
};

struct RepoCommands {
    std::string repo;
    std::optional<CommandSpec> build;
    std::optional<CommandSpec> run;
};

enum class StoredCommandKind { build, run };

// commands.json in the data folder; noHomeDir without a home folder.
Result<fs::path> commands_json_path();
// The records in file order; a missing file has none; ioError when it cannot be read,
// commandsUnreadable when it is not the format.
Result<std::vector<RepoCommands>> read_commands_file(const fs::path& path);
// The kind's command of the first record whose repo is the name (ASCII letters in any case).
Result<std::optional<CommandSpec>> stored_command_for(const fs::path& path, std::string_view repo,
                                                      StoredCommandKind kind);
// Moves the repository's commands into the root; true when it wrote. One move per root at a time,
// in this process and across processes, and the mark is read again under that lock, so listings at
// once never append the commands twice.
Result<bool> migrate_commands_json(const fs::path& root, std::string_view repo, const fs::path& path);

}  // namespace tarnwick::runconfig
