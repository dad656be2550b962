// What a launch takes from a profile's declarations: the resume, instruction and one-shot arguments,
// and the MCP and graph-server vehicles with their placeholders filled. The session start and the
// single agent call put these together; nothing here starts a program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "profiles/profile.h"

namespace tarnwick::profiles {

namespace fs = std::filesystem;

using EnvList = std::vector<std::pair<std::string, std::string>>;  // sorted by name

// Arguments and variables a vehicle adds to a session; `file` is the configuration text to write
// first, when the vehicle declares one.
struct VehicleAdditions {
    std::vector<std::string> args;
    EnvList env;
    std::optional<std::string> file;
    bool operator==(const VehicleAdditions&) const = default;
};

// A path's text with every backslash turned into a forward slash.
std::string path_to_slash_string(const fs::path& path);

// ---- Resume, instructions, one-shot ----

// The session id the agent left in the profile's `sessionIdFile` under the session root: a relative
// path inside the root, a file of 1 to 4096 bytes of UTF-8 text, trimmed and not empty; else none.
// Only a plain token of 1 to 128 [A-Za-z0-9._:-] is taken; another text is refused and logged.
std::optional<std::string> read_session_id(const AgentProfile& profile, const fs::path& session_root);
// A copy of `value` whose strings have every "{mcpServer}" replaced; member names stay as they are.
nlohmann::json substitute_mcp_server_placeholder(const nlohmann::json& value, std::string_view replacement);
// none: nothing; cwd: its args once the root was launched before; id: its args with "{sessionId}"
// filled when an id is known.
std::vector<std::string> resume_arguments(const ResumeStrategy& resume, bool root_launched,
                                          const std::optional<std::string>& session_id);
// An "arg" vehicle's args with "{instructions}" filled by the path; nothing without a path.
std::vector<std::string> instruction_arguments(const AgentProfile& profile,
                                               const std::optional<fs::path>& path);
// An "env" vehicle's variable set to the path; nothing without a path.
std::optional<std::pair<std::string, std::string>> instruction_variable(const AgentProfile& profile,
                                                                        const std::optional<fs::path>& path);
// The one-shot argument templates, each with every "{answer}" replaced by the answer file's path
// and then every "{prompt}" by the instruction text (the line that points at the prompt file).
std::vector<std::string> expand_one_shot_args(const std::vector<std::string>& templates,
                                              std::string_view instruction, const fs::path& answer_path);
// Whether a template carries "{answer}": the answer is then read from that file, else from stdout.
bool one_shot_answers_in_file(const std::vector<std::string>& templates);

// Whether a thread's conversation may be typed into an agent of this profile: one that declares a
// transcript keeps a conversation, and one that declares a start-up screen shows a prompt that is
// ready for a request; a program that declares neither (a plain shell) would run the text as
// commands.
bool takes_handover(const AgentProfile& profile);

// Why a session of this profile cannot start when its program is not to be found: names the program
// and where it was looked for, so the user knows what to install or which profile to change.
std::string missing_program_text(const AgentProfile& profile);

// ---- MCP and graph-server vehicles ----

// <data folder>/mcp/<profile id>.json; ioError when that is not one plain file name (or would be the
// change marks' file).
Result<fs::path> mcp_config_path(const fs::path& data_dir, std::string_view profile_id);
// <data folder>/mcp/<thread id>/<profile id>.graph.json; ioError when either is not one plain name.
Result<fs::path> graph_config_path(const fs::path& data_dir, std::string_view thread_id,
                                   std::string_view profile_id);

// "{mcpServer}" in a file step's content and in every string of a merge step's value (keys,
// paths, markers and pointers stay as written).
std::vector<WaitingSetupStep> fill_mcp_server_in_steps(const std::vector<WaitingSetupStep>& steps,
                                                       std::string_view server);
// The per-session vehicle with "{mcpServer}" (JSON-escaped inside `file`) and "{mcpConfig}" filled.
VehicleAdditions fill_mcp_vehicle(const McpVehicle& vehicle, const fs::path& server, const fs::path& config);
// The graph-server vehicle with "{engineCommand}", "{engineArgs}" (in `file`: the tool's leading
// arguments, "mcp", "-d" and the governance root, each a JSON string) and "{graphConfig}" filled.
VehicleAdditions fill_graph_server_vehicle(const GraphServerVehicle& vehicle, const fs::path& program,
                                           const std::vector<std::string>& leading_args,
                                           const fs::path& governance_root, const fs::path& config);

// What the profile's `mcp` adds to a session, given the MCP server program: the configuration file
// written (afresh) first when declared. None when the profile declares no `mcp`, or when its file
// cannot be named or written (logged; the launch goes on without the MCP server).
std::optional<VehicleAdditions> session_mcp_additions(const AgentProfile& profile, const fs::path& server,
                                                      const fs::path& data_dir);

}  // namespace tarnwick::profiles
