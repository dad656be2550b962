/*
 * Answers three commands about spec levels, the first directly on the calling thread. The other
 * two answer at once when find_engine() finds nothing; otherwise they move the call into a
 * blocking task, which answers when the engine returns or throws.
 */
#include "engine/commands.h"

#include <exception>

#include "engine/driver.h"
#include "engine/spec_levels.h"

namespace tarnwick::governance {

void spec_levels(app::CommandCall call, Context&) {
    const auto lang = TRY_ARG(call, optional<std::string>("lang"));
    call.answer(engine_spec_levels(lang));
}

// A missing engine or a thrown std::exception still gives an ordinary JSON value here, whereas
// spec_level_set answers both with an error.
void spec_level_for(app::CommandCall call, Context& ctx) {
    auto dir = TRY_ARG(call, required<std::string>("dir"));
    if (!find_engine()) {
        call.answer(to_json(spec_level_without_engine()));
        return;
    }
    // The task owns call and dir because this handler can return before it runs.
    ctx.runtime.spawn_blocking([call = std::move(call), dir = std::move(dir)]() mutable {
        try {
            call.answer(to_json(engine_spec_level(dir)));
        } catch (const std::exception& e) {
            call.answer(to_json(spec_level_unfinished(e.what())));
        }
    });
}

void spec_level_set(app::CommandCall call, Context& ctx) {
    auto dir = TRY_ARG(call, required<std::string>("dir"));
    auto level = TRY_ARG(call, required<std::string>("level"));
    const bool dry = TRY_ARG(call, required<bool>("dry"));
    if (!find_engine()) {
        call.answer(
            Result<SpecLevelChange>(std::unexpected(errors::engine_unavailable(std::string(kModelMinimum)))));
        return;
    }
    ctx.runtime.spawn_blocking([call = std::move(call), dir = std::move(dir), level = std::move(level),
                                dry]() mutable {
        // Caught inside the task because call has moved here, so the handler can no longer answer
        // it.
        try {
            call.answer(engine_set_spec_level(dir, level, dry));
        } catch (const std::exception& e) {
            call.answer(Result<SpecLevelChange>(std::unexpected(
                errors::engine_failed("`quorrel spec-level --set` no terminó: " + std::string(e.what())))));
        }
    });
}

}  // namespace tarnwick::governance
