// The MCP switch and integration commands of the front end.
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "mcp_integration/context.h"
#include "mcp_integration/status.h"

namespace tarnwick::mcp_integration {

// {} -> the switch's state; never probes.
void mcp_status(app::CommandCall call, Context& ctx);
// {enabled} -> the switch's state after probing (on) or at once (off).
void mcp_set_enabled(app::CommandCall call, Context& ctx);
// {profile} -> what reaches the profile's agents; writes nothing.
void mcp_integration_status(app::CommandCall call, Context& ctx);
// {profile} -> the four checks, kept as the profile's last test.
void mcp_integration_test(app::CommandCall call, Context& ctx);
// {profile} -> the global registration's steps and their hash; writes nothing.
void mcp_global_preview(app::CommandCall call, Context& ctx);
// {profile, previewHash} -> the profile's status after writing the steps.
void mcp_global_apply(app::CommandCall call, Context& ctx);

// The running workbench as the status and the test read it; poisoned when the threads are.
Result<McpWorld> gather_world(Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"mcp_status", app::CommandMode::synchronous, &mcp_status},
    {"mcp_set_enabled", app::CommandMode::asynchronous, &mcp_set_enabled},
    {"mcp_integration_status", app::CommandMode::asynchronous, &mcp_integration_status},
    {"mcp_integration_test", app::CommandMode::asynchronous, &mcp_integration_test},
    {"mcp_global_preview", app::CommandMode::asynchronous, &mcp_global_preview},
    {"mcp_global_apply", app::CommandMode::asynchronous, &mcp_global_apply},
});

}  // namespace tarnwick::mcp_integration
