// The end of a chain run, on the run's own thread once the engine's process ended: the task branch
// integrated into its development (or pushed and proposed without one), the task marked done and
// that committed, the work source given the run's report, the worktree retired or kept, the exit
// recorded, and run_exit announced with the step the delivery reached. Every step absorbs its own
// failure (a line of the run's output, or of the error log) and the next one still runs.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "chain/chain_worktree.h"
#include "chain/launches.h"
#include "core/error.h"
#include "projects/governance_cache.h"
#include "projects/lease_backend.h"
#include "runs/registry.h"
#include "runs/start.h"

namespace tarnwick::chain {

// Every line end as CR LF, and one CR LF after the text.
std::string to_terminal_text(std::string_view text);

// The outcome a work source is told of an exit code.
projects::RunOutcome run_outcome_of(std::optional<std::int32_t> code);

// A step 4 that did not integrate the task branch.
struct NotIntegrated {
    enum class Cause { conflicted, refused, failed };
    std::string branch;
    std::string into;
    Cause cause = Cause::failed;
    std::vector<std::string> paths;
    bool half_merged = false;
    std::string reason;
};
std::string_view to_text(NotIntegrated::Cause cause);
nlohmann::ordered_json to_json(const NotIntegrated& record);
NotIntegrated not_integrated_of(const std::string& branch, const std::string& into, const AppError& error);

// What the delivery reached: 2 nothing delivered (the run did not end approved), 3 a push of a task
// without a development failed, 4 the merge (or the proposal) was tried; the code after it.
struct ChainDelivery {
    int step = 2;
    std::optional<std::int32_t> code;
    std::optional<AppError> failure;
};
// With a development: merge --no-ff of the task branch in the development worktree. Without one:
// push the governance root and the worktree, then propose the worktree's branch.
ChainDelivery deliver_chain_branch(const ChainRunContext& context, std::optional<std::int32_t> code);

// {ordinal, threadId, kind, code, step, notIntegrated?}.
nlohmann::ordered_json chain_run_exit_payload(std::uint64_t ordinal, std::string_view thread_id,
                                              std::optional<std::int32_t> code, int step,
                                              const std::optional<NotIntegrated>& not_integrated);

// The lease the run works under, emptied once at its end.
struct LeaseInHand {
    std::shared_ptr<projects::WorkLeaseBackend> source;
    std::string lease_id;
    std::string delivery_key;
};
struct LeaseSlot {
    std::mutex lock;
    std::optional<LeaseInHand> lease;
};
// The task's launch reservation, given back as soon as the process ends.
struct ReservationSlot {
    std::mutex lock;
    std::optional<LaunchClaim> claim;
};

// What the launch hands the end of its run.
struct ChainEnd {
    runs::RunRegistry& runs;
    runs::RunHooks hooks;
    projects::Cache* governance = nullptr;  // the entry of the governance root dropped on a done
    ChainRunContext context;
    std::uint64_t ordinal = 0;
    std::string thread_id;
    std::optional<std::string> task_id;
    bool resume = false;
    std::string engine;
    std::shared_ptr<LeaseSlot> lease;
    std::shared_ptr<ReservationSlot> reservation;
};

// The launch reservation dropped before the long end starts.
void release_launch_reservation_early(ReservationSlot& slot);

// Runs once per chain run; never fails.
void finish_chain_run(const ChainEnd& end, std::optional<std::int32_t> code);

}  // namespace tarnwick::chain
