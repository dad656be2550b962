// Where a task's chain works and in what state it finds it: the task's branch among the local
// branches, the development branch it merges into, the state of an existing worktree and what the
// engine says of its latest run. These read git and the disk and change nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "threads/developments.h"
#include "threads/record.h"

namespace tarnwick::chain {

namespace fs = std::filesystem;

// The development's worktree and branch of the task's repository.
struct DevelopmentTarget {
    fs::path worktree;
    std::string branch;
};

enum class WorktreeState { fresh, with_run, reusable, over };

// A branch named the key; else the first (by name) whose last segment is the key, starts with
// "<key>-" or ends with "-<key>" (several are logged); else the fallback when it exists.
std::optional<std::string> find_branch_for_key(const fs::path& repository, std::string_view key,
                                               std::string_view fallback);

// In the thread's development, the first root whose repo is the repository.
std::optional<DevelopmentTarget> development_branch_for_repo(
    const threads::ThreadRecord& thread, const std::vector<threads::Development>& developments,
    const fs::path& repository);

// fresh, withRun or reusable; chainWorktreeUnavailable, chainTreeWithoutBranch,
// chainBranchWithoutTree or chainBranchAwaitsMerge when worktree and branch disagree.
Result<WorktreeState> inspect_task_worktree(const fs::path& repository, const fs::path& worktree,
                                            std::string_view branch,
                                            const std::optional<DevelopmentTarget>& development);

// The outcomes that conclude a run.
bool is_concluded_outcome(std::string_view outcome);

struct PreviousRun {
    WorktreeState state = WorktreeState::fresh;
    std::optional<nlohmann::json> show;  // the engine's account of the latest run, when asked
    std::optional<std::string> outcome() const;
    std::optional<std::uint64_t> iterations() const;
    std::optional<std::string> recorded_profile() const;  // /launch/profile/id
};
// For withRun, the engine's show of the latest run folder: over when it concluded.
PreviousRun previous_run_state(WorktreeState state, const fs::path& worktree,
                               const std::optional<std::string>& executable);

}  // namespace tarnwick::chain
