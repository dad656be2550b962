// The MCP servers an engine run hands its agents: the maker's tool's graph server over the
// governance repository, and the workbench's own server program. What is left out is noted with why.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mcp_integration/gaps.h"

namespace tarnwick::runs {

namespace fs = std::filesystem;

struct ServerInputs {
    std::optional<fs::path> graph_program;  // the maker's tool, when found
    std::optional<std::string> tool_version;
    fs::path governance_root;
    fs::path worktree;
    fs::path mcp_program;  // tarnwick-mcp beside the program
    bool mcp_program_present = false;
};

struct ComposedServers {
    nlohmann::ordered_json config;  // {"mcpServers": {...}}
    std::vector<mcp_integration::RunServerGap> gaps;
};
ComposedServers compose_run_servers(const ServerInputs& inputs);

// The candidates that are keys of the configuration's mcpServers, in the candidates' order.
std::vector<std::string> present_run_servers(const nlohmann::ordered_json& config,
                                             const std::vector<std::string>& candidates);
// "servers a, b" and, with gaps, "run servers: <first> only (<gaps joined by ' | '>)".
std::vector<std::string> run_servers_summary(const std::vector<std::string>& present,
                                             const std::vector<mcp_integration::RunServerGap>& gaps);

// Both paths name one place: their canonical forms (or the paths as given when that fails) compared
// exactly, component by component. Case is kept: two folders differing only in case are two folders here.
bool same_place(const fs::path& a, const fs::path& b);

}  // namespace tarnwick::runs
