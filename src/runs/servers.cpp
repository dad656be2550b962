/*
 * Builds the MCP server configuration of a run as JSON and records a typed gap for a server it
 * leaves out. compose_run_servers decides the two servers independently, so either can be present
 * without the other. present_run_servers reads the result back by key, and run_servers_summary
 * turns the names and gaps into log lines. Nothing here starts a server or writes a file.
 */
#include "runs/servers.h"

#include <system_error>

#include "core/shared_ops.h"
#include "engine/driver.h"
#include "profiles/launch.h"

namespace tarnwick::runs {

namespace {
using profiles::path_to_slash_string;
using Gap = mcp_integration::RunServerGap;

// The error-code overload reports a missing path instead of throwing. The fallback is purely
// textual: "a/../b" becomes "b" and links are not followed.
fs::path canonical_or_given(const fs::path& path) {
    std::error_code ec;
    auto canonical = fs::canonical(path, ec);
    return ec ? path.lexically_normal() : canonical;
}
}  // namespace

bool same_place(const fs::path& a, const fs::path& b) {
    auto strip = [](fs::path p) {
        // A trailing separator names the same folder.
        if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
        return p;
    };
    return strip(canonical_or_given(a)) == strip(canonical_or_given(b));
}

ComposedServers compose_run_servers(const ServerInputs& inputs) {
    ComposedServers out{.config = {{"mcpServers", nlohmann::ordered_json::object()}}, .gaps = {}};
    auto& servers = out.config["mcpServers"];
    // The first reason that applies is the one noted. An unknown version does not hold the server
    // back; only a known one below the minimum does.
    if (!inputs.graph_program) {
        out.gaps.push_back({.kind = Gap::Kind::no_engine, .version = {}, .path = {}});
    } else if (inputs.tool_version &&
               !governance::version_at_least(*inputs.tool_version, governance::kGraphServerMinimum)) {
        out.gaps.push_back({.kind = Gap::Kind::engine_too_old, .version = *inputs.tool_version, .path = {}});
    } else if (same_place(inputs.governance_root, inputs.worktree)) {
        out.gaps.push_back({.kind = Gap::Kind::governance_inside_run, .version = {}, .path = {}});
    } else {
        servers["quorrel"] = {{"command", path_to_slash_string(*inputs.graph_program)},
                              {"args", {"mcp", "-d", path_to_slash_string(inputs.governance_root)}}};
    }
    if (!inputs.mcp_program_present) {
        out.gaps.push_back({.kind = Gap::Kind::no_tarnwick_mcp, .version = {}, .path = inputs.mcp_program});
    } else {
        servers["tarnwick"] = {{"command", path_to_slash_string(inputs.mcp_program)},
                               {"args", nlohmann::ordered_json::array()}};
    }
    return out;
}

std::vector<std::string> present_run_servers(const nlohmann::ordered_json& config,
                                             const std::vector<std::string>& candidates) {
    std::vector<std::string> out;
    auto servers = config.find("mcpServers");
    if (servers == config.end() || !servers->is_object()) return out;
    for (const auto& name : candidates)
        if (servers->contains(name)) out.push_back(name);
    return out;
}

std::vector<std::string> run_servers_summary(const std::vector<std::string>& present,
                                             const std::vector<Gap>& gaps) {
    std::vector<std::string> lines{"servers " + app::joined(present, ", ")};
    // The partial line names the first present server, so it needs one to exist.
    if (!gaps.empty() && !present.empty())
        lines.push_back(mcp_integration::partial_run_servers_line(present.front(), gaps));
    return lines;
}

}  // namespace tarnwick::runs
