// A server's start: its launch specification (a copy of its registry entry), the process command
// built from it, the two ways to start the process, and the `initialize` parameters.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "code_languages/definition.h"
#include "core/error.h"
#include "editor/lsp/runtimes/environment.h"
#include "editor/lsp/tools.h"
#include "platform/process.h"

namespace tarnwick::editor::lsp {

// One `[[language-servers]]` entry (or one the `languageServers` setting adds) as the manager keeps
// it for a server: the language definition's entry, and where its `connect` came from.
struct LanguageServerConfig : languages::LanguageServerConfig {
    // Whether `connect` comes from the program's own definitions or the global settings layer, the
    // only ones that may name another machine (a project's settings travel with its files).
    bool connect_trusted = false;
    bool operator==(const LanguageServerConfig&) const = default;
};

struct PreparedLaunch {
    fs::path program;
    LanguageServerConfig spec;
    std::optional<std::string> warning;      // the server is not started: misconfigured
    std::optional<std::string> start_error;  // the stdio start fails with it
    // What of an untrusted project was not used, told to the user.
    std::vector<std::string> notes;
};

// Adapts a copy of the entry to this start (the project's runtimes, JDKs, the node servers'
// arguments); only a trusted project lends its own. Runs on the blocking pool; never fails.
PreparedLaunch prepare_server_launch(const runtimes::LaunchEnvironment& env, const ToolSearchPaths& paths,
                                     LanguageServerConfig spec, fs::path program, const fs::path& root,
                                     bool trusted);

// "${root}" replaced in every argument, and "${port}" when a port is given.
std::vector<std::string> substitute_placeholders(std::vector<std::string> args, const std::string& root_text,
                                                 std::optional<std::uint16_t> port);

// The process command: the program and its arguments, our environment with the entry's on top and
// a PATH of the entry's "PATH" folders before ours and the tools folders, the root as working
// folder, output and error piped, its own process group, ended when we end.
platform::SpawnOptions server_command(const fs::path& program, const std::vector<std::string>& args,
                                      const LanguageServerConfig& spec, const fs::path& cwd,
                                      const ToolSearchPaths& paths, platform::Stdio in);

platform::SysResult<platform::Process> spawn_server_stdio(const fs::path& program,
                                                          const LanguageServerConfig& spec,
                                                          const fs::path& root, const ToolSearchPaths& paths);
platform::SysResult<platform::Process> spawn_server_tcp(const fs::path& program,
                                                        const std::vector<std::string>& args,
                                                        const LanguageServerConfig& spec,
                                                        const fs::path& root, const ToolSearchPaths& paths);

// The one `initialize` object every server gets; fails when the root is not valid UTF-8.
Result<nlohmann::json> initialize_params(const std::string& server_name, const fs::path& root,
                                         const LanguageServerConfig& spec, const ToolSearchPaths& paths);

// Objects merge member by member; anything else is replaced whole.
void merge_json(nlohmann::json& target, const nlohmann::json& overlay);

}  // namespace tarnwick::editor::lsp
