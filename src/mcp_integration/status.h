// How the MCP server reaches one launch profile's agents: where the server is, what the profile
// declares and what is in force (the status), and the four checks of a test, the last of which the
// workbench keeps in memory per profile.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/mcp_footprint.h"
#include "mcp_integration/switch.h"
#include "profiles/profile.h"
#include "profiles/setup_steps.h"

namespace tarnwick::mcp_integration {

// The server program's file name beside the workbench's executable.
inline constexpr std::string_view kServerFileName = "tarnwick-mcp";

// <program folder>/tarnwick-mcp; none when the program folder is unknown. Does not look at the disk.
std::optional<fs::path> mcp_server_path(const std::optional<fs::path>& program_dir);
// The user's home folder (HOME); none when unset or empty.
std::optional<fs::path> home_folder();

struct McpServerCheck {
    std::string path;
    bool exists = false;
    bool executable = false;
};
McpServerCheck mcp_server_check(const std::optional<fs::path>& path);
// The probe of the server at `path`, or unavailable/notFound "tarnwick-mcp" without one.
McpSwitchStatus probe_local_mcp_server(const std::optional<fs::path>& path);

// Plans the global registration's steps against the home folder: the step reports, the
// verification's outcome (running the declared command), profileReady true.
profiles::WaitingSetupStatus plan_mcp_global_steps(const profiles::McpGlobal& global, std::string_view server,
                                                   const fs::path& home);

enum class McpCheckResult : std::uint8_t { verified, failed, unverified };
struct McpCheck {
    McpCheckResult result = McpCheckResult::verified;
    std::optional<std::string> cause;
    std::optional<std::string> action;
};
nlohmann::ordered_json to_json(const McpCheck& check);
struct McpTest {
    McpCheck registry, executable, response, identity;
    std::optional<app::McpFootprint> footprint;
    std::string at;
};
nlohmann::ordered_json to_json(const McpTest& test);

// What the status and the test read of the running workbench, copied first.
struct McpWorld {
    std::vector<std::pair<std::string, std::string>> threads;  // (thread id, its profile id)
    std::vector<std::string> live_sessions;                    // sorted thread ids
    std::map<std::string, std::string> session_starts;         // thread id -> stamp
    std::optional<fs::path> server;                            // where the server program should be
};

// The answer of mcp_integration_status, members in order.
Result<nlohmann::ordered_json> compute_mcp_status(const profiles::AgentProfile& profile,
                                                  const McpWorld& world);
// Runs the four checks (starting the server once) and keeps the result as the profile's last test.
Result<McpTest> run_mcp_integration_test(const profiles::AgentProfile& profile, const McpWorld& world);

// The workbench's start, as the test's reference when a profile was never marked changed.
const std::string& app_start_stamp();

}  // namespace tarnwick::mcp_integration
