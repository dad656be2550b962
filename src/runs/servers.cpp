#include "runs/servers.h"

#include <system_error>

#include "core/shared_ops.h"
#include "governance/engine/driver.h"

namespace tarnwick::runs {

namespace {
std::string slashed(const fs::path& path) { return app::replace_all(path.string(), "\\", "/"); }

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
    ComposedServers out{.config = {{"mcpServers", nlohmann::ordered_json::object()}}, .notes = {}};
    auto& servers = out.config["mcpServers"];
    if (!inputs.graph_program) {
        out.notes.emplace_back("noEngine");
    } else if (inputs.tool_version &&
               !governance::version_at_least(*inputs.tool_version, governance::kGraphServerMinimum)) {
        out.notes.push_back("engineTooOld " + *inputs.tool_version);
    } else if (same_place(inputs.governance_root, inputs.worktree)) {
        out.notes.emplace_back("governanceInsideRun");
    } else {
        servers["quorrel"] = {{"command", slashed(*inputs.graph_program)},
                              {"args", {"mcp", "-d", slashed(inputs.governance_root)}}};
    }
    if (!inputs.mcp_program_present) {
        out.notes.push_back("noTarnwickMcp " + slashed(inputs.mcp_program));
    } else {
        servers["tarnwick"] = {{"command", slashed(inputs.mcp_program)}, {"args", nlohmann::ordered_json::array()}};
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
                                             const std::vector<std::string>& notes) {
    std::vector<std::string> lines{"servers " + app::joined(present, ", ")};
    if (!notes.empty() && !present.empty())
        lines.push_back("run servers: " + present.front() + " only (" + app::joined(notes, " | ") + ")");
    return lines;
}

}  // namespace tarnwick::runs
