// The four methods of the server: initialize, ping, tools/list and tools/call.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "mcp/server.h"
#include "mcp/tools.h"

namespace tarnwick::mcp {

inline constexpr std::string_view kServerName = "tarnwick";
inline constexpr std::string_view kServerVersion = "0.2.1";

// The answer to one parsed message; none for a notification.
std::optional<json> handle_message(ServerState& state, const json& message);
// The initialize result; the footprint is then due.
json initialize_result(ServerState& state, const json& params);

// The 31 tool names of the protocol, in tools/list order.
std::span<const std::string_view> tool_names();
bool is_known_tool(std::string_view name);
// The entries of every group this server carries, in order.
std::vector<ToolEntry> all_tool_entries();

}  // namespace tarnwick::mcp
