// The process commands: each picks the operation on the table and passes its answer on.
#include <utility>

#include "core/error_log.h"
#include "core/events.h"
#include "core/try.h"
#include "runconfig/commands.h"
#include "runconfig/process.h"
#include "term/credit_grant.h"

namespace tarnwick::runconfig {
namespace {

// The run's ends: its output on the page's channel, held back by the credit of the page that draws
// it in a terminal, and its exit to every window, after which the channel is done.
RunSinks page_sinks(app::Channel output) {
    // Each run gets its own credit object, shared with its output target; the page's reports of
    // what it has drawn come in through runconfig_output_credit.
    return RunSinks{
        .output = term::channel_target(
            output, std::make_shared<term::OutputCredit>(term::credit_stall, run_credit_window)),
        .exited =
            [output](const ProcessExit& exit) mutable {
                auto sent = app::events::try_emit("runconfig_exited", app::to_wire(to_json(exit)));
                if (!sent) app::log_error("[ipc] runconfig_exited could not be emitted: " + sent.error());
                // The channel ends whether or not the event went out: a failed emission is only
                // logged, so the page is not left waiting on an open channel.
                output.end();
            },
    };
}

}  // namespace

void runconfig_start(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto config = TRY_ARG(call, required<RunConfig>("config"));
    auto output = TRY_ARG(call, required<app::Channel>("onOutput"));
    // A failing TRY returns from this inner lambda, not from the command, so call.answer receives
    // a refusal just as it receives a started run.
    call.answer([&]() -> Result<nlohmann::ordered_json> {
        auto roots = TRY(load_thread_roots(ctx.threads, thread_id));
        // The roots are checked before anything starts, and one refused worktree refuses the whole
        // run. An unset folder_trusted counts as a refusal.
        for (const auto& root : roots)
            if (!ctx.folder_trusted || !ctx.folder_trusted(root.worktree))
                return std::unexpected(errors::folder_not_trusted(root.worktree));
        auto started =
            TRY(start_run_process(ctx.processes, thread_id, roots, config, page_sinks(std::move(output))));
        return to_json(started);
    }());
}

void runconfig_list(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    call.answer([&]() -> Result<nlohmann::ordered_json> {
        // The loaded roots are not used; the call makes a thread that cannot be loaded answer with
        // its error instead of an empty array.
        TRY(load_thread_roots(ctx.threads, thread_id));
        nlohmann::ordered_json listed = nlohmann::ordered_json::array();
        for (const auto& info : ctx.processes.thread_processes(thread_id)) listed.push_back(to_json(info));
        return listed;
    }());
}

void runconfig_stop(app::CommandCall call, Context& ctx) {
    auto run_id = TRY_ARG(call, required<std::uint64_t>("runId"));
    // With the default limits a stop can wait 60 s for its command and 3 s after each of two
    // steps, about 66 s, so it runs on a blocking task. The call moves into the task and is
    // answered there; the process table is held by reference and has to outlive it.
    ctx.runtime.spawn_blocking([call = std::move(call), &processes = ctx.processes, run_id]() mutable {
        call.answer(stop_process(processes, run_id));
    });
}

void runconfig_stdin(app::CommandCall call, Context& ctx) {
    auto run_id = TRY_ARG(call, required<std::uint64_t>("runId"));
    auto data = TRY_ARG(call, required<std::string>("data"));
    call.answer(write_process_stdin(ctx.processes, run_id, data));
}

void runconfig_close_stdin(app::CommandCall call, Context& ctx) {
    auto run_id = TRY_ARG(call, required<std::uint64_t>("runId"));
    call.answer(close_process_stdin(ctx.processes, run_id));
}

void runconfig_output_credit(app::CommandCall call, Context& ctx) {
    auto run_id = TRY_ARG(call, required<std::uint64_t>("runId"));
    auto grant = term::read_credit_grant(call.args);
    // A malformed grant is rejected here, before the run is looked up.
    if (!grant) return call.reject_text(grant.error());
    call.answer(grant_process_credit(ctx.processes, run_id, call.label(), *grant));
}

void runconfig_resize(app::CommandCall call, Context& ctx) {
    auto run_id = TRY_ARG(call, required<std::uint64_t>("runId"));
    auto cols = TRY_ARG(call, required<std::uint16_t>("cols"));
    auto rows = TRY_ARG(call, required<std::uint16_t>("rows"));
    call.answer(resize_process_console(ctx.processes, run_id, cols, rows));
}

}  // namespace tarnwick::runconfig
