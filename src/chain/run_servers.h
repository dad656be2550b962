// The MCP servers a chain run is handed (the maker's graph server and the workbench's own server)
// through a configuration file the engine reads with --mcp-config, and the probe of the engine's
// options from its "duo --help" text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mcp_integration/gaps.h"

namespace tarnwick::chain {

namespace fs = std::filesystem;

// Whether the engine's "duo --help" text holds `needle`. The text is asked once per executable and
// modification time, for the life of the program; a help that fails or exits non-zero is none.
bool engine_help_mentions(const fs::path& executable, std::string_view needle);
// How many times the help was run (a test asks that the cache holds).
std::uint64_t engine_help_runs();

struct RunServersRequest {
    fs::path engine;
    std::optional<fs::path> governance_root;
    fs::path worktree;
    std::string thread_id;
    std::uint64_t ordinal = 0;
    std::optional<fs::path> program_dir;  // the running program's folder, where tarnwick-mcp sits
    std::string label;                    // "chain"
};

struct RunServers {
    fs::path file;
    std::vector<std::string> servers;  // in the file's order
    std::vector<mcp_integration::RunServerGap> left_out;
    std::vector<std::pair<std::string, std::string>> env;
};

// Writes the run's server file; none when the run gets no server, logged "[<label>] run servers:
// none (<reason>)". Prepared, its lines go to the log with the label.
std::optional<RunServers> prepare_run_servers(const RunServersRequest& request);
bool names_quorrel(const std::optional<RunServers>& servers);

}  // namespace tarnwick::chain
