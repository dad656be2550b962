/*
 * Turns the front end's run calls into calls on the run registry and start_run, and sends back
 * what they return. Each handler reads its arguments from the call first, then acts, then answers
 * the call once with a result or an error. The handlers hold no state of their own; what they
 * share comes in through the Context.
 */
#include "runs/commands.h"

#include <string>

#include "core/try.h"

namespace tarnwick::runs {

void run_start(app::CommandCall call, Context& ctx) {
    StartRequest request;
    request.thread_id = TRY_ARG(call, required<std::string>("threadId"));
    request.kind = TRY_ARG(call, required<RunKind>("kind"));
    // Taken and not used: a run's root follows from its kind.
    (void)TRY_ARG(call, required<std::string>("root"));
    // The fields are matched by name because the page sends columns first: [80, 24] has to become
    // rows 24 and cols 80.
    if (auto size = TRY_ARG(call, optional<RunSize>("size")))
        request.size = platform::PtySize{.rows = size->size.rows, .cols = size->size.cols};
    // A missing mode means a fresh run, and a missing rerunApproved below counts as not approved.
    request.mode = TRY_ARG(call, optional<RunMode>("mode")).value_or(RunMode::fresh);
    request.repo = TRY_ARG(call, optional<std::string>("repo"));
    request.profile = TRY_ARG(call, optional<std::string>("profile"));
    request.rerun_approved = TRY_ARG(call, optional<bool>("rerunApproved")).value_or(false);
    StartEnvironment env{.runs = ctx.runs,
                         .threads = ctx.threads,
                         .hooks = ctx.hooks,
                         .program_dir = ctx.program_dir,
                         .chain = ctx.chain};
    auto started = start_run(env, request);
    if (!started) return call.answer(Result<void>(std::unexpected(started.error())));
    call.answer(Result<nlohmann::ordered_json>(to_summary_json(*started)));
}

void run_interrupt(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto kind = TRY_ARG(call, required<RunKind>("kind"));
    call.answer(ctx.runs.interrupt(thread_id, kind));
}

void run_kill(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto kind = TRY_ARG(call, required<RunKind>("kind"));
    call.answer(ctx.runs.kill(thread_id, kind));
}

void runs_list(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, optional<std::string>("threadId"));
    auto runs = ctx.runs.list(thread_id);
    if (!runs) return call.answer(Result<void>(std::unexpected(runs.error())));
    // The list is handed over as ready-made text, unlike the other replies, which go through
    // answer.
    call.resolve_text(summaries_text(*runs));
}

}  // namespace tarnwick::runs
