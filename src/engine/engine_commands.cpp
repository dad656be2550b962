/*
 * Answers the front end's questions about the engine. thread_engine reads a stored record directly
 * on the command's task, while the other three hand their work to the blocking pool through
 * answer_blocking, because they may wait on a child process. Arguments are read before the call is
 * moved into that job, since the handler no longer owns it afterwards.
 */
#include "engine/engine_commands.h"

#include <exception>

#include "core/error_log.h"
#include "engine/driver.h"
#include "engine/engine_record.h"
#include "engine/install.h"

namespace tarnwick::governance {

namespace {

// Runs `work` on the blocking pool and answers what it gives; an exception answers as a failure.
template <class Work>
void answer_blocking(app::CommandCall call, EngineContext& ctx, Work work) {
    // The job outlives the handler, so it owns both the call and the work; `work` must not hold
    // references to the handler's locals.
    ctx.runtime.spawn_blocking([call = std::move(call), work = std::move(work)]() mutable {
        try {
            call.answer(work());
        } catch (const std::exception& e) {
            call.reject_error(
                errors::engine_failed(std::string("`") + call.name() + "` did not finish: " + e.what()));
        }
    });
}

}  // namespace

void thread_engine(app::CommandCall call, EngineContext& ctx) {
    auto id = TRY_ARG(call, required<std::string>("threadId"));
    // An unset thread_exists counts every id as known. The check comes first so that an unknown
    // thread gives its error, not the null of a thread without a record.
    auto known = ctx.thread_exists ? ctx.thread_exists(id) : Result<void>{};
    if (!known) return call.reject_error(known.error());
    auto record = read_engine_record(id);
    if (!record) return call.reject_error(record.error());
    call.answer(*record ? to_json(**record) : nlohmann::ordered_json(nullptr));
}

void engine_status(app::CommandCall call, EngineContext& ctx) {
    answer_blocking(std::move(call), ctx, [] { return to_json(probe_engine()); });
}

void engine_install_plan(app::CommandCall call, EngineContext& ctx) {
    answer_blocking(std::move(call), ctx, [] { return to_json(engine_install_plan_body()); });
}

void engine_install(app::CommandCall call, EngineContext& ctx) {
    const bool elevated = TRY_ARG(call, required<bool>("elevated"));
    // `emit` is copied into the job, and the sink refers to that copy, which lives until the
    // install returns. A line that cannot be sent is logged and the install goes on.
    answer_blocking(std::move(call), ctx, [elevated, emit = ctx.emit]() -> Result<nlohmann::ordered_json> {
        auto sink = [&emit](std::string_view stream, std::string_view line) {
            if (!emit) return;
            nlohmann::ordered_json payload{{"line", line}, {"stream", stream}};
            if (auto sent = emit(kEngineInstallOutput, payload.dump()); !sent)
                app::log_error("[ipc] an engine install line could not be emitted: " + sent.error());
        };
        auto result = TRY(engine_install_body(elevated, sink));
        return to_json(result);
    });
}

}  // namespace tarnwick::governance
