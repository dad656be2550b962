// A launch profile's global registration of the MCP server: its steps shown against the home folder
// (the preview, fingerprinted by a hash), then written in order (the apply), refused when anything
// the preview showed changed or a step would carry a thread's identity.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "mcp_integration/status.h"
#include "profiles/profile.h"

namespace tarnwick::mcp_integration {

struct McpGlobalPreviewStep {
    std::string file;
    std::optional<std::string> before;
    std::string after;
    std::optional<std::string> foreign_command;
};
struct McpGlobalPreview {
    std::string preview_hash;
    std::vector<McpGlobalPreviewStep> steps;
};
nlohmann::ordered_json to_json(const McpGlobalPreview& preview);

// FNV-1a, 64 bits, as 16 lower-case hexadecimal digits.
std::string fnv1a_hex(std::string_view bytes);

// The profile's steps with "{mcpServer}" filled; mcp_global_undeclared without `mcpGlobal`.
Result<std::vector<profiles::WaitingSetupStep>> plan_profile_mcp_global(const profiles::AgentProfile& profile,
                                                                        const fs::path& server);
Result<McpGlobalPreview> preview_mcp_global(const profiles::AgentProfile& profile, const fs::path& server,
                                            const fs::path& home);
// Writes the steps when `preview_hash` is the hash a preview would give now, records the change and
// answers the profile's status.
Result<nlohmann::ordered_json> apply_mcp_global(const profiles::AgentProfile& profile,
                                                std::string_view preview_hash, const McpWorld& world);

AppError step_failed_at(std::string_view file, const AppError& error);

}  // namespace tarnwick::mcp_integration
