// The start of a governed task's chain run (task_chain_start) and the preview of what it would do
// (task_chain_target): both find the task's thread and governance, its requirement and repository,
// and the engine's readiness; the start then hands over to launch_chain_run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "chain/context.h"
#include "chain/renewal.h"
#include "core/error.h"
#include "threads/developments/development_requests.h"

namespace tarnwick::chain {

struct ChainStartRequest {
    std::uint64_t task_id = 0;
    std::string identifier;
    std::optional<std::string> profile;
    bool rerun_approved = false;
    std::optional<threads::CallerInstructions> instruct;
    bool behind_accepted = false;
    std::chrono::milliseconds renewal_interval = kRenewalInterval;
};

// taskAlreadyLaunching or identifierAlreadyLaunching while the same launch is in flight; the claim
// is released on every failure, and on success when the run ends.
Result<runs::RunRecord> task_chain_start(Context& ctx, const ChainStartRequest& request);

// run_start in mode chain: the chain of a thread over the repository it names, with no task behind
// it (its branch is named after the thread), from the thread's first governance root.
Result<runs::RunRecord> thread_chain_start(Context& ctx, runs::ChainHandover handover);

// chainTaskNotReady when the engine lists what the task waits for (an empty list too).
Result<void> not_ready_error(const std::string& identifier,
                             const std::optional<std::vector<std::string>>& waits_for);

// For each identifier in order: {identifier, refusal?, trunkBehind?}: why its repository cannot take
// a chain run, or how far the governance worktree is behind the trunk in its documents.
Result<nlohmann::ordered_json> task_chain_repositories(Context& ctx, std::uint64_t task_id,
                                                       const std::vector<std::string>& identifiers);

// The third folder above the governance root, where the task worktrees live.
std::optional<std::filesystem::path> worktrees_workspace(const std::filesystem::path& path);

// The preview: {repo, worktree, threadId, resumption, instructions, instructionsDegraded, mergeInto?,
// previousRun?, governanceBehind?, trunkBehind?, recordedProfile?, declares?, mounts?, ignored?}.
Result<nlohmann::ordered_json> task_chain_target(Context& ctx, std::uint64_t task_id,
                                                 const std::string& identifier);

}  // namespace tarnwick::chain
