// The launch of a task's chain run: the engine found, the branch and worktree of the task worked
// out, the work claimed from the project's work source, the run registered and its lease kept
// renewed, the worktree made (or taken up again), the requirement and documents written, and the
// engine started in the run's pseudo terminal. A failure at any step undoes what the steps before
// it did: no lease, worktree, branch, run or renewal thread is left behind.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chain/launches.h"
#include "chain/renewal.h"
#include "chain/requirement.h"
#include "core/error.h"
#include "engine/launch_plans.h"
#include "projects/governance_cache.h"
#include "projects/lease_backend.h"
#include "projects/local_work_source.h"
#include "runs/registry.h"
#include "runs/start.h"
#include "threads/developments.h"
#include "threads/developments/development_requests.h"
#include "threads/record.h"

namespace tarnwick::chain {

namespace fs = std::filesystem;

struct ChainTask {
    std::string identifier;
    std::string title;
    std::string description;
    TaskRequirement requirement;
};

// Opens the project's work source for a chain.
using WorkSourceOpener =
    std::function<Result<std::unique_ptr<projects::WorkLeaseBackend>>(const projects::ChainWork& work)>;
// The local source over <data>/work, or the server's worker when the project's work lives there.
WorkSourceOpener project_work_source(const fs::path& governance_root);

struct ChainLaunchRequest {
    runs::RunRegistry& runs;
    runs::RunHooks hooks;
    std::optional<fs::path> program_dir;
    std::optional<LaunchClaim> claim;  // held until the run ends, released on a failure
    threads::ThreadRecord thread;
    std::vector<threads::Development> developments;
    std::vector<threads::Root> roots;  // the thread's roots
    fs::path governance_root;
    std::optional<fs::path> governed_repository;
    runs::EngineRunSetup setup;
    std::optional<ChainTask> task;
    std::uint64_t task_id = 0;  // recorded only with a task
    std::optional<platform::PtySize> size;
    bool rerun_approved = false;
    std::optional<threads::CallerInstructions> instruct;
    bool behind_waived = false;
    WorkSourceOpener open_work_source;
    std::chrono::milliseconds renewal_interval = kRenewalInterval;
    // The cache whose entry of the governance root the run's done mark drops; none keeps it.
    projects::Cache* governance = nullptr;
};

// The branch of a chain without one of its own: the plan's branch for the repository when the
// development's plan mounts it, else "<slug>-<key>", or the key alone without a slug.
std::string chain_branch_name(const std::optional<governance::LaunchPlan>& plan, const fs::path& repository,
                              std::string_view slug, std::string_view key);

Result<runs::RunRecord> launch_chain_run(ChainLaunchRequest request);

}  // namespace tarnwick::chain
