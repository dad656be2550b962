// The probe: starts the server program as an agent would, sends `initialize`, accepts only this
// system's answer, closes its input and waits for it to end.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "mcp_integration/switch.h"

namespace tarnwick::mcp_integration {

inline constexpr std::chrono::milliseconds kProbeLimit{5000};

// Active with the server's slash path, or unavailable with why. Blocks up to about twice the limit.
McpSwitchStatus probe_mcp_server(const fs::path& path, std::chrono::milliseconds limit = kProbeLimit);
// A line that is the answer to request 1 from a server named "tarnwick", without an error.
bool is_server_initialize_answer(std::string_view line);

}  // namespace tarnwick::mcp_integration
