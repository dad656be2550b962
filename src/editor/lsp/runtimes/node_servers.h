// The node-based servers: the Angular server's probe locations and version flags, the Vue server's
// TypeScript library, the Vue TypeScript plugin in vtsls's options, and where Angular applies. A
// project that is not trusted lends none of its own node_modules.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "editor/lsp/process.h"
#include "editor/lsp/tools.h"

namespace tarnwick::editor::lsp::runtimes {

// The entry's arguments, with what the Angular and Vue servers need behind them; or why the server
// cannot start.
Result<std::vector<std::string>> node_bridge_server_args(const LanguageServerConfig& spec,
                                                         const fs::path& program, const fs::path& root,
                                                         bool trusted);
// The version flags for @angular/core's version ("17.3.0" gives --angularCoreVersion 17.3.0
// --disableLetSyntax).
std::vector<std::string> angular_version_args(std::string_view version);
// node_modules/typescript/lib holding typescript.js, in the folder or the nearest above it.
std::optional<fs::path> find_typescript_lib(const fs::path& folder);
// vtsls's options with the Vue TypeScript plugin when the Vue server is installed.
std::optional<nlohmann::json> vtsls_initialization_options(const LanguageServerConfig& spec,
                                                           const ToolSearchPaths& paths);
// vtsls reads its tsserver plugins from its `workspace/configuration` answer and ignores them in
// its initialization options: each item of the answer gets the plugin list of `options`, the part
// of it under the item's section.
void add_vtsls_plugins(nlohmann::json& answers, const nlohmann::json& params, const nlohmann::json& options);
// The same plugin list over the settings that `workspace/didChangeConfiguration` carries, where a
// user's own `vtsls.tsserver.globalPlugins` would otherwise take the Vue plugin away.
void add_vtsls_settings_plugins(nlohmann::json& settings, const nlohmann::json& options);
bool angular_server_applies(std::string_view language_id, std::string_view text);

}  // namespace tarnwick::editor::lsp::runtimes
