// The runtime versions a project pins in mise files or an asdf `.tool-versions`, the folder under the
// mise or asdf "installs" where that version lies, and the rustup toolchains that hold a program.
// Plain reads of the disk, repeated on every start; what cannot be read is passed over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/lsp/runtimes/environment.h"

namespace tarnwick::editor::lsp::runtimes {

enum class ToolKind : std::uint8_t { java, node, python, go };
std::string_view tool_kind_name(ToolKind kind);

// What follows the last ":" and then the last "/" names the tool: "core:node" and "nodejs" are node.
bool tool_name_matches(std::string_view configured, ToolKind kind);

// The version one file asks for: the first `tools` entry of the kind decides, in file order.
std::optional<std::string> read_mise_tool_version(std::string_view text, ToolKind kind);
std::optional<std::string> read_tool_versions_version(std::string_view text, ToolKind kind);

struct VersionRequest {
    std::string request;
    fs::path file;        // the file that names it
    bool global = false;  // the user's global mise file
};

// The configuration file names tried in every folder, in order.
const std::vector<std::string_view>& tool_config_file_names();

// From the root up to the top, the nine file names in each folder; then the global mise files.
// Without `project_files` only the global files count.
std::optional<VersionRequest> configured_tool_version(const fs::path& root,
                                                      const std::vector<fs::path>& global_files,
                                                      ToolKind kind, bool project_files = true);

// The runs of ASCII digits of a folder name ("temurin-17.0.9+9" gives 17, 0, 9, 9).
std::vector<std::uint64_t> version_numbers(std::string_view name);
// Equal, or the request followed by "_", "+", "-" or ".".
bool version_prefix_matches(std::string_view folder_name, std::string_view request);

struct ToolHomeSearch {
    std::optional<fs::path> folder;
    // Why a pin of the project was not used, for the user.
    std::optional<std::string> refused;
};

// The installed folder of the version the root asks for. In a project that is not trusted its own
// files are not read; a "path:" pin of the project must lie under one of the install roots.
ToolHomeSearch find_tool_home(const LaunchEnvironment& env, const fs::path& root, ToolKind kind,
                              bool trusted);

// A copy of a program in one of rustup's toolchains, with its last-write time.
struct ToolchainCandidate {
    std::int64_t ordering = 0;
    fs::path path;
};
// Nightly ones ("nightly" anywhere in the path) first, then by write time: the last is the best.
bool toolchain_candidate_less(const ToolchainCandidate& a, const ToolchainCandidate& b);
// Each toolchain's bin/<tool> that is a regular file.
std::vector<ToolchainCandidate> toolchain_candidates(const fs::path& toolchains, std::string_view tool);
// The newest stable copy, else the newest nightly one.
std::optional<fs::path> best_toolchain_program(const fs::path& toolchains, std::string_view tool);
// A program found in a `.cargo/bin` folder is a rustup proxy, which fails without a default
// toolchain: when its --version does not succeed, the best toolchain's own copy (none without one).
// Any other program is returned as it is. Blocks while the proxy runs.
std::optional<fs::path> resolve_rustup_proxy(std::string_view tool, const fs::path& resolved,
                                             const std::optional<fs::path>& toolchains);

}  // namespace tarnwick::editor::lsp::runtimes
