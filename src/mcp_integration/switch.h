// The MCP switch: whether the workbench gives its MCP server to the agents it launches. Off at every
// start; turning it on probes the server beside the program and becomes active only when it answers
// as itself. In memory only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwick::mcp_integration {

namespace fs = std::filesystem;

enum class McpSwitchState : std::uint8_t { off, active, unavailable };
enum class McpProbeCode : std::uint8_t { not_found, spawn_failed, no_answer, wrong_answer };
std::string_view to_text(McpSwitchState state);
std::string_view to_text(McpProbeCode code);

struct McpProbeFailure {
    McpProbeCode code = McpProbeCode::not_found;
    std::string path;
    std::optional<std::string> detail;
    bool operator==(const McpProbeFailure&) const = default;
};

struct McpSwitchStatus {
    McpSwitchState state = McpSwitchState::off;
    std::optional<std::string> server;
    std::optional<McpProbeFailure> reason;
    bool operator==(const McpSwitchStatus&) const = default;
};
// {state, server?, reason?: {code, path, detail?}}
nlohmann::ordered_json to_json(const McpSwitchStatus& status);

// The probe the switch runs: the server program beside the workbench, or none when it is unknown.
using SwitchProbe = std::function<McpSwitchStatus()>;

// The switch's only writer. On: one probe at a time; a call that waited behind a probe takes that
// probe's result. Off: at once, and a probe that was running when the switch went off is dropped.
McpSwitchStatus set_switch_enabled(bool enabled, const SwitchProbe& probe);
// The command's work: the switch set, and every launch profile marked changed when it came on.
McpSwitchStatus mcp_set_enabled_task(bool enabled, const SwitchProbe& probe);
// Marks every launch profile's MCP wiring as changed now; a failure is logged.
void record_mcp_switch_activation();

McpSwitchStatus mcp_switch_snapshot();
// The active server's path (slash form); none unless the switch is active.
std::optional<std::string> active_mcp_server();

// Back to off, for tests that run the switch more than once in a process.
void reset_mcp_switch();

}  // namespace tarnwick::mcp_integration
