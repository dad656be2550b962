// From a task of the general list to the governance that works on it: its development, the
// development's governance root, and the one development thread whose role writes governance in
// the plan's role sets; then the trunk brought into that governance worktree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/events.h"
#include "engine/launch_plans.h"
#include "projects/governance_cache.h"
#include "threads/developments.h"
#include "threads/listing.h"

namespace tarnwick::governance {

namespace fs = std::filesystem;

struct LaunchTarget {
    std::string thread_id;
    fs::path governance_root;  // the worktree of the development's governance root
};

// The development's threads whose role, in some role set, writes "governance": exactly one is the
// writer; none gives governanceThreadMissing, more governanceThreadAmbiguous.
Result<std::string> governance_writer_thread(const threads::Development& development,
                                             const std::vector<RoleSet>& sets);

// taskNotRealized (no such task, an unreadable register, no development noted),
// taskDevelopmentMissing, rootMissing, the launch plan's errors, then the writer's.
Result<LaunchTarget> task_launch_target(const fs::path& register_file,
                                        const std::vector<threads::Development>& developments,
                                        std::uint64_t task_id);

struct GovernanceContext {
    threads::ThreadWithRoots thread;
    fs::path governance_root;
    std::vector<threads::Root> governed_roots;
};
// rootMissing when the roots hold no governance root.
Result<GovernanceContext> assemble_governance_context(threads::ThreadWithRoots thread);
// The catalog and the register read afresh, then the target's thread with its roots.
Result<GovernanceContext> thread_governance_context(const threads::ThreadSource& threads,
                                                    std::uint64_t task_id);

struct BringTrunkResult {
    bool changed = false;
    std::string trunk;
    std::vector<std::string> kept_branch_side;
};
// {changed, trunk, keptBranchSide}.
nlohmann::ordered_json to_json(const BringTrunkResult& result);

// The body of governance_bring_trunk; a change drops the root's cached model and announces it.
Result<BringTrunkResult> bring_trunk_into_governance(projects::Cache& cache,
                                                     const app::events::EmitEvent& emit,
                                                     const threads::ThreadSource& threads,
                                                     std::uint64_t task_id);

}  // namespace tarnwick::governance
