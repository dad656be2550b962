// From the language definitions and the settings to what a server runs: a language's servers with
// the user's `languageServers` over them, the checks of one definition, where its program is, the
// settings value it is sent, the workspace root it gets for a file, and the project layer's program
// keys held back until the project is trusted.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "code_languages/definition.h"
#include "editor/lsp/process.h"
#include "editor/lsp/tools.h"
#include "settings/generated/tools.h"

namespace tarnwick::editor::lsp {

namespace fs = std::filesystem;

// The program's own entry: its `connect` may name another machine.
LanguageServerConfig server_config_from(const languages::LanguageServerConfig& entry);

using UserServers = settings::TextMap<settings::LanguageServerSettings>;

// The language's entries with the settings over them (an entry switched off goes), then the
// settings' own servers for this language by ascending name.
std::vector<LanguageServerConfig> resolve_language_servers(std::string_view language_id,
                                                           std::vector<LanguageServerConfig> entries,
                                                           const UserServers& user);

// None when usable, else why not.
std::optional<std::string> check_server_definition(const LanguageServerConfig& definition);

struct CommandFound {
    std::optional<fs::path> program;  // none: reached at its `connect` address
};
struct CommandMissing {
    std::string message;
    // The program is the repository's own and the project is not trusted: trusting it is the remedy.
    bool untrusted = false;
};
struct CommandMisconfigured {
    std::string message;
};
using CommandResolution = std::variant<CommandFound, CommandMissing, CommandMisconfigured>;

// A command with a "/" that is not absolute is taken inside the root, and only for a trusted one;
// a bare name is looked for on PATH, then in the tools folder (a rustup proxy that cannot run gives
// way to a toolchain's copy); then the `connect` address is tried (500 ms). Blocks: never under a
// lock.
CommandResolution resolve_server_command(const ToolSearchPaths& paths, const LanguageServerConfig& definition,
                                         const fs::path& root, bool trusted,
                                         const std::optional<fs::path>& rustup_toolchains = std::nullopt);

// The initialization options with the settings merged over them; null when it has neither.
nlohmann::json server_settings_value(const LanguageServerConfig& definition);

// The nearest folder from the file up to the thread root holding one of the root markers; else the
// thread root, or none when a marker is required.
std::optional<fs::path> server_root_for_file(const LanguageServerConfig& definition,
                                             const fs::path& thread_root, const fs::path& file);

struct GatedLayers {
    nlohmann::json document;            // the global layer with the project's over it
    std::vector<std::string> withheld;  // "languageServers.<name>.<key>" the project could not set
};
// The project layer over the global one; for a project not trusted, without the settings' program
// keys, where the global value then stands.
GatedLayers gate_project_layer(const nlohmann::json& global, const nlohmann::json& project, bool trusted);

}  // namespace tarnwick::editor::lsp
