// The start of a move of a governance repository to the coordination server: the checks that a move
// may start, the plan the move worker needs, one move per root at a time, the identity every move
// event carries, and the thread that runs the worker and reports its end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/events.h"

namespace tarnwick::projects {

namespace fs = std::filesystem;

struct FetchAnswer {
    int status = 0;
    std::string body;
};
struct GhRun {
    int code = 0;
    std::string err;
};

// What the caller of a move supplies. A service that is missing is a part of the workbench not built
// yet: the preparation stops there with notImplemented.
struct MoveServices {
    // The status and body of a GET, or stellwortMoveServerUnavailable naming the transport error.
    std::function<Result<FetchAnswer>(std::string_view url)> fetch;
    // Runs gh in a folder; stellwortMoveGhUnavailable naming the failure when it cannot be started.
    std::function<Result<GhRun>(const fs::path& folder, const std::vector<std::string>& args)> run_gh;
};

struct MovePlan {
    std::string remote;
    std::string name;
    std::string server_url;
    std::string slug;
    std::string default_branch;
    bool modern_contract = false;
};

struct MoveOperation {
    std::string root;
    std::string operation_id;
    std::string started_at;
};
nlohmann::ordered_json to_json(const MoveOperation& operation);

inline constexpr std::string_view kGithubHost = "github.com";

bool contract_version_at_least(std::string_view version, std::uint32_t major, std::uint32_t minor,
                               std::uint32_t patch);
std::optional<std::string> github_slug(std::string_view remote);
// The `defaultBranch` of the model's first repository of role governance: the move's integration branch.
std::optional<std::string> governance_default_branch(const nlohmann::ordered_json& model);
// The served contract's version, checked to be 3.2.0 or newer.
Result<std::string> check_served_contract(std::string_view url, const MoveServices& services);

// Marks the root as moving and answers the plan; every failure after the mark releases it.
Result<MovePlan> prepare_stellwort_move(const fs::path& root,
                                        const std::optional<nlohmann::ordered_json>& model,
                                        std::string_view server_url, const MoveServices& services);
void release_move(const fs::path& root);
// Whether a move runs over the root now (a start that finds one need ask nothing of anyone).
bool move_running_over(const fs::path& root);
MoveOperation new_move_operation(const fs::path& root);

// One step report of the move worker.
struct MoveStep {
    std::string step;
    std::string outcome;
    std::optional<std::string> path, detail, sha256, scope, refusal;
};
// How the worker ended: `moved`, `waiting` or `failed`, and the step that failed.
struct MoveEnd {
    std::string outcome;
    std::optional<std::string> failed_step;
};
using MoveWorker =
    std::function<MoveEnd(const MovePlan& plan, const std::function<void(const MoveStep&)>& report)>;

// Runs the worker on the calling thread: step events as it reports, the root released whatever
// happens, then stellwort_move_finished (an escaping exception is a failure at the last started step).
void run_move(const fs::path& root, const MovePlan& plan, const MoveOperation& operation,
              const MoveWorker& worker, const app::events::EmitEvent& emit);

}  // namespace tarnwick::projects
