/*
 * Starts and stops a thread's build for a page. The run handler reads its arguments first, then
 * moves the call to the blocking pool, where the roots' trust is checked, the build runs with its
 * events streamed to the page's channel, and the channel is ended before the call is answered.
 * Cancelling reaches the running build through the build manager they share.
 */
#include "buildproject/commands.h"

#include <utility>

#include "core/try.h"
#include "core/utf8.h"
#include "term/output_pump.h"
#include "threads/roots.h"

namespace tarnwick::buildproject {

EventSink channel_sink(app::Channel channel) {
    return [target = term::channel_target(std::move(channel))](ProgressEvent event) {
        auto text = json_write_progress_event(std::move(event));
        if (!text) return;
        // A page that went away without a word is not waited for past the stall.
        if (target.wait_for_room)
            (void)target.wait_for_room(std::chrono::steady_clock::now() + term::credit_stall);
        (void)target.send(*text);
    };
}

void build_run(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto rebuild = TRY_ARG(call, required<bool>("rebuild"));
    auto events = TRY_ARG(call, required<app::Channel>("onEvent"));
    // `ctx` is captured by reference and has to outlive the task; the rest is moved in because the
    // handler returns before the build ends.
    ctx.runtime.spawn_blocking([call = std::move(call), &ctx, thread_id = std::move(thread_id), rebuild,
                                events = std::move(events)]() mutable {
        // TRY returns from this inner lambda, not from the task, so a failure still ends the
        // channel and answers the call.
        auto result = [&]() -> Result<BuildResult> {
            for (const auto& root : TRY(threads::thread_root_paths(ctx.threads, thread_id)))
                if (!ctx.folder_trusted || !ctx.folder_trusted(root))
                    return std::unexpected(errors::folder_not_trusted(app::to_valid_utf8(root.native())));
            return build_run_for_thread(ctx.threads, ctx.builds, thread_id, rebuild, channel_sink(events));
        }();
        // Nothing is sent after the answer.
        events.end();
        if (!result) return call.answer(Result<nlohmann::ordered_json>(std::unexpected(result.error())));
        call.answer(Result<nlohmann::ordered_json>(to_json(*result)));
    });
}

void build_cancel(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    ctx.builds.stop_thread_build(thread_id);
    call.answer(Result<void>());
}

}  // namespace tarnwick::buildproject
