// Which role of a development's team reads each instruction kind: the one role that writes the
// governed repository is the "developer", the one that only reads it the "reviewer". Both come from
// the engine's launch plan of the development's role set.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chain/requirement.h"
#include "core/error.h"
#include "engine/launch_plans.h"
#include "threads/developments.h"

namespace tarnwick::chain {

namespace fs = std::filesystem;

inline constexpr std::string_view kDeveloper = "developer";
inline constexpr std::string_view kReviewer = "reviewer";

struct InstructionRole {
    std::string role;
    std::string kind;  // "developer" or "reviewer"
    bool operator==(const InstructionRole&) const = default;
};

// developmentRoleMissing or developmentRoleAmbiguous, else the one name that writes "governed".
Result<std::string> developer_role_of_plan(const threads::Development& development,
                                           const std::vector<governance::RoleSet>& sets);
// The developer, then the reviewer; a role that cannot be told is logged and left out.
std::vector<InstructionRole> roles_from_launch_plan(const threads::Development& development,
                                                    const std::vector<governance::RoleSet>& sets);

// The launch plan of the development's role set under the plan id "<slug>-<key>" (the key alone
// without a slug); nothing without a development or a role set.
Result<std::optional<governance::LaunchPlan>> role_set_launch_plan(const fs::path& governed_root,
                                                                   const threads::Development* development,
                                                                   std::string_view key,
                                                                   std::string_view slug);
// As role_set_launch_plan, with every error but engineUnavailable, and a plan that names no plan
// for the set, answered as developmentPlanUnusable.
Result<std::optional<governance::LaunchPlan>> development_launch_plan(const fs::path& governed_root,
                                                                      const threads::Development* development,
                                                                      std::string_view key,
                                                                      std::string_view slug);

struct TaskFacts {
    std::string identifier;
    std::string title;
    std::optional<TaskRequirement> requirement;
};
struct TargetContext {
    std::string thread_id;
    std::string title;
    std::optional<std::string> development_id;
    const std::vector<threads::Development>& developments;
    fs::path governed_root;
};
// The launch plan the chain target shows for one repository.
Result<std::optional<governance::LaunchPlan>> task_launch_plan_for_target(
    const std::optional<TaskFacts>& task, const TargetContext& context);

// The roles of the development whose threads hold the thread; none (logged) when no development
// holds it or the engine gives no plan.
std::vector<InstructionRole> resolve_instruction_roles(const fs::path& governed_root,
                                                       std::string_view thread_id,
                                                       const std::vector<threads::Development>& developments);
// resolve_instruction_roles over the developments of the maker's folder; none (logged) on a failure.
std::vector<InstructionRole> instruction_roles_of_thread(const fs::path& governed_root,
                                                         std::string_view thread_id);

// Whether `check` holds for every role of the thread (true for no roles, or without a root or thread).
bool every_role_passes(const std::optional<fs::path>& governed_root,
                       const std::optional<std::string>& thread_id,
                       const std::function<bool(const std::string& role)>& check);

}  // namespace tarnwick::chain
