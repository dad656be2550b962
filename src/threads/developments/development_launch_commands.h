// The commands that prepare and perform a development launch: the role sets a project's governance
// repository offers (`launch_sets`), the trunks of a development's governed roots
// (`development_trunks`), the branches and trunks a launch would use (`development_launch_branches`)
// and the launch itself (`development_launch`). Each holds the project store lock from its first
// step to its last, the runs of the maker's tool and of git included; all are asynchronous.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_call.h"
#include "core/command_index.h"
#include "core/error.h"
#include "projects/engine_model.h"
#include "projects/project_file.h"
#include "projects/registry.h"
#include "projects/state_store.h"
#include "projects/summary.h"
#include "threads/developments/context.h"
#include "threads/developments/development_checks.h"
#include "threads/developments/development_launch.h"

namespace tarnwick::threads {

namespace fs = std::filesystem;

// The tool's plan for the development and role set. Asks with the development's artifact (or a
// text made from its name), id and name; no plan is engineFailed "<root> is not a governance
// repository"; a planned branch that does not end with the artifact is developmentPlanUnusable.
Result<LaunchPlan> request_development_launch_plan(const fs::path& governance_root,
                                                   const Development& development,
                                                   std::string_view role_set_id);

// {governanceRoot, sets, problems}.
struct LaunchSets {
    std::string governance_root;
    std::vector<RoleSet> sets;
    std::vector<EngineProblem> problems;
};
ordered_json to_json(const LaunchSets& answer);

// The command bodies, each under the project store lock.
Result<LaunchSets> list_launch_sets(projects::ProjectRegistry& projects, std::string_view project_id);
Result<std::vector<projects::RepoTrunk>> list_development_trunks(projects::ProjectRegistry& projects,
                                                                 std::string_view project_id,
                                                                 std::string_view development_id);
Result<std::vector<projects::PlannedBranch>> plan_development_branches(projects::ProjectRegistry& projects,
                                                                       std::string_view project_id,
                                                                       std::string_view development_id,
                                                                       const fs::path& governance_root,
                                                                       std::string_view role_set_id);
Result<LaunchOutcome> prepare_development_launch(projects::ProjectRegistry& projects, ThreadRegistry& threads,
                                                 const DevelopmentLaunch& request,
                                                 const DeclareLevel& declare);

// {projectId}
void launch_sets(app::CommandCall call, DevelopmentsContext& ctx);
// {projectId, developmentId}
void development_trunks(app::CommandCall call, DevelopmentsContext& ctx);
// {projectId, developmentId, governanceRoot, roleSetId}
void development_launch_branches(app::CommandCall call, DevelopmentsContext& ctx);
// {projectId, developmentId, governanceRoot, roleSetId, requirement, roles, repositories?, specLevel?,
// reviewRounds?, task?, branches?}
void development_launch(app::CommandCall call, DevelopmentsContext& ctx);

inline constexpr auto kDevelopmentLaunchCommands = std::to_array<app::CommandRow<DevelopmentsContext>>({
    {"launch_sets", app::CommandMode::asynchronous, &launch_sets},
    {"development_trunks", app::CommandMode::asynchronous, &development_trunks},
    {"development_launch_branches", app::CommandMode::asynchronous, &development_launch_branches},
    {"development_launch", app::CommandMode::asynchronous, &development_launch},
});

}  // namespace tarnwick::threads
