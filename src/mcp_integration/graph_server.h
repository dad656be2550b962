// The graph server an agent session gets: the governance tool's "mcp" subcommand on the thread's
// governance repository, reaching the agent as the profile's `graphServer` says (arguments,
// variables, a configuration file written first). No engine, an engine older than the graph server,
// no governance among the thread's roots or a file that cannot be written start the agent without it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "mcp_integration/gaps.h"
#include "profiles/launch.h"
#include "profiles/profile.h"
#include "threads/source.h"

namespace tarnwick::mcp_integration {

namespace fs = std::filesystem;

struct GraphServerLaunch {
    std::vector<std::string> args;
    profiles::EnvList env;  // sorted by name
    bool operator==(const GraphServerLaunch&) const = default;
};

// `project-model.yaml` is a file in the folder, or `model/repositories.yaml` is.
bool is_governance_repository(const fs::path& folder);

// The folder whose governance model the graph server serves: the preferred folder when it is a git
// work tree (a development's governance worktree), else the first candidate folder that holds a
// model, else the fallback when it holds one; none otherwise.
std::optional<fs::path> pick_model_root(const std::optional<fs::path>& preferred,
                                        const std::vector<fs::path>& candidates,
                                        const std::optional<fs::path>& fallback);

// The launch, or why there is none; the configuration file is written when the vehicle has `file`.
Expected<GraphServerLaunch, GraphServerGap> configure_graph_server(
    const profiles::GraphServerVehicle& vehicle, const std::optional<fs::path>& engine,
    const std::vector<std::string>& leading_args, const std::optional<std::string>& recorded_version,
    const std::optional<fs::path>& governance_root, const fs::path& config);

// What a thread session of this profile adds for the graph server, given the variables the session
// gets so far; none for a profile without `graphServer`, and none (logged) when the server is left out.
// The model is picked from the thread's development's governance worktree, its project's folders and
// the folder its agent runs in. It runs no engine: the start is never held up by it.
std::optional<GraphServerLaunch> session_graph_server(const threads::ThreadSource& threads,
                                                      std::string_view thread_id,
                                                      const profiles::AgentProfile& profile,
                                                      const profiles::EnvList& session_env);

}  // namespace tarnwick::mcp_integration
