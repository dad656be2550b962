// Launching a development from the maker's plan for one role set: a worktree per planned
// repository (inside the project's `.worktrees`, on the branch the plan or the user chose), a thread
// per chosen role, the specification level declared on the governance worktree, the role threads'
// start-up instructions from the maker's tool, and the development record written back with its
// role set, roots and threads.
//
// A failure before the record is written undoes the threads and then the worktrees, newest first;
// what cannot be undone comes back as rollbackIncomplete. The level and the instructions are not
// essential: their failures are problems ("nivel", "instrucciones") of a launch that stands.
//
// Everything blocks on git and on the tool; the caller holds the project store lock.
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
#include "engine/launch_plans.h"
#include "git/worktree.h"
#include "projects/state_store.h"
#include "projects/summary.h"
#include "threads/developments.h"
#include "threads/developments/development_requests.h"
#include "threads/registry.h"

namespace tarnwick::threads {

namespace fs = std::filesystem;

// The launch plans and their records are the engine driver's; the development code names them as
// its own.
using governance::declare_spec_level;
using governance::engine_launch_instructions;
using governance::engine_launch_plan;
using governance::EngineProblem;
using governance::InstructionsRequest;
using governance::kLaunchEngineMinimum;
using governance::kSpecLevelMinimum;
using governance::Lane;
using governance::LaunchInstructions;
using governance::LaunchPlan;
using governance::LaunchPlanRequest;
using governance::Plan;
using governance::PlannedAccess;
using governance::PlannedRoot;
using governance::PlannedThread;
using governance::role_set_lanes;
using governance::RoleSet;
using governance::RoleSpec;
using governance::WrittenFile;

// Declares a specification level on a folder.
using DeclareLevel = std::function<Result<void>(const fs::path& folder, std::string_view level)>;

// What one launch is given besides the development and the plan.
struct LaunchContext {
    std::optional<std::uint32_t> review_rounds;
    fs::path project_root;  // the base of every worktree
    fs::path threads_dir;
    fs::path developments_dir;
    std::string role_set_id;
    std::string requirement;  // each role thread's description
    std::vector<RoleChoice> roles;
    DeclareLevel declare_level;
    std::vector<LaunchBranch> branches;
    std::vector<projects::RepoTrunk> trunks;  // `repo` is the planned root's repository
    std::optional<std::string> spec_level;
};

// What the start-up instructions are asked with.
struct InstructionsTarget {
    fs::path governance_root;
    std::string role_set_id;
    std::optional<std::uint32_t> review_rounds;
};

struct LaunchOutcome {
    Development development;
    std::vector<ThreadRecord> threads;  // in role order
    std::vector<EngineProblem> problems;
};
// {development, threads, problems}.
ordered_json to_json(const LaunchOutcome& outcome);

// The text's words (split on Unicode white space) joined by single spaces; when it has none, the
// first fallback when not empty, else the second.
std::string collapsed_text_or(std::string_view first, std::string_view second, std::string_view text);

// Keeps the governance root and the roots whose repository is named; order kept.
void narrow_plan_roots(std::vector<PlannedRoot>& roots, const std::vector<std::string>& chosen);
// Keeps the accesses to the repositories kept; order kept.
void narrow_thread_access(std::vector<PlannedAccess>& accesses, const std::vector<std::string>& kept);

// <project root>/.worktrees/<last component of the repository folder>/<branch, "/" as "-">.
fs::path development_root_worktree(const fs::path& project_root, const fs::path& repository_folder,
                                   std::string_view branch);

// Checks one planned root and works out its worktree; creates nothing.
Result<git::PreparedRoot> prepare_root(std::string_view development_id, const PlannedRoot& root,
                                       std::string_view branch,
                                       const std::optional<projects::RepoTrunk>& trunk,
                                       const fs::path& project_root);

// Removes the new thread records, then the new worktrees with their branches, newest first; answers
// `error`, or rollbackIncomplete with what stayed and `error` as its cause.
AppError roll_back_launch(ThreadRegistry& registry, const fs::path& threads_dir,
                          const std::vector<git::CreatedRoot>& roots,
                          const std::vector<ThreadRecord>& threads, AppError error);

Result<LaunchInstructions> request_launch_instructions(
    const InstructionsTarget& target, const std::vector<std::pair<std::string, std::string>>& threads,
    const std::vector<std::pair<std::string, std::string>>& worktrees);

// The launch proper, on a plan already narrowed to the chosen repositories.
Result<LaunchOutcome> launch_from_plan(ThreadRegistry& registry, const Development& development,
                                       const Plan& plan, const std::vector<RoleSet>& sets,
                                       const LaunchContext& context, const InstructionsTarget& instructions);

// The launch of a development from the tool's document: the plan for the role set must be there,
// is narrowed to `request.repositories`, launched, its threads filed under the project, and the
// task (when given) noted as realised by the development. The plan's problems come first in the
// answer.
Result<LaunchOutcome> launch_development(ThreadRegistry& registry, const projects::MachineState& project,
                                         const Development& development, const LaunchPlan& document,
                                         const DevelopmentLaunch& request,
                                         std::vector<projects::RepoTrunk> trunks,
                                         const DeclareLevel& declare);

}  // namespace tarnwick::threads
