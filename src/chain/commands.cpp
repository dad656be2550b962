/*
 * Turns the chain commands of the interface into calls of the chain functions and answers with
 * their results. The handlers read their arguments by name from the call first and keep no state
 * of their own; what lasts lives in the Context.
 */
#include "chain/commands.h"

#include <cstdint>
#include <string>
#include <vector>

#include "chain/development_thread.h"
#include "chain/start.h"
#include "core/try.h"
#include "runs/records.h"

namespace tarnwick::chain {

void task_chain_start(app::CommandCall call, Context& ctx) {
    ChainStartRequest request;
    request.task_id = TRY_ARG(call, required<std::uint64_t>("taskId"));
    request.identifier = TRY_ARG(call, required<std::string>("identifier"));
    request.profile = TRY_ARG(call, optional<std::string>("profile"));
    // An absent flag counts as false, so rerunning an approved task or accepting a branch that is
    // behind has to be asked for explicitly.
    request.rerun_approved = TRY_ARG(call, optional<bool>("rerunApproved")).value_or(false);
    request.instruct = TRY_ARG(call, optional<threads::CallerInstructions>("instruct"));
    request.behind_accepted = TRY_ARG(call, optional<bool>("behindAccepted")).value_or(false);
    // Not a recursion: the arguments select the overload of the same name that takes a request.
    auto started = chain::task_chain_start(ctx, request);
    // The error is wrapped separately because a started run must first be turned into its summary
    // JSON.
    if (!started) return call.answer(Result<void>(std::unexpected(started.error())));
    call.answer(Result<nlohmann::ordered_json>(runs::to_summary_json(*started)));
}

void task_chain_target(app::CommandCall call, Context& ctx) {
    auto task_id = TRY_ARG(call, required<std::uint64_t>("taskId"));
    auto identifier = TRY_ARG(call, required<std::string>("identifier"));
    call.answer(chain::task_chain_target(ctx, task_id, identifier));
}

void task_chain_repositories(app::CommandCall call, Context& ctx) {
    auto task_id = TRY_ARG(call, required<std::uint64_t>("taskId"));
    auto identifiers = TRY_ARG(call, required<std::vector<std::string>>("identifiers"));
    call.answer(chain::task_chain_repositories(ctx, task_id, identifiers));
}

void task_development_thread(app::CommandCall call, Context& ctx) {
    auto task_id = TRY_ARG(call, required<std::uint64_t>("taskId"));
    auto identifier = TRY_ARG(call, required<std::string>("identifier"));
    call.answer(chain::task_development_thread(ctx.threads, ctx.launches, task_id, identifier));
}

}  // namespace tarnwick::chain
