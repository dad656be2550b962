/*
 * Reads the arguments of a command call, passes them to the diagnosis, the worker or the question
 * store, and then either rejects the call with the operation's error or resolves it with JSON
 * text.
 */
#include "retakes/commands.h"

#include "questions/store.h"
#include "retakes/diagnosis.h"
#include "retakes/worker.h"

namespace tarnwick::retakes {

void retake_diagnose(app::CommandCall call, Context& ctx) {
    const auto ordinal = TRY_ARG(call, required<std::uint64_t>("ordinal"));
    auto diagnosed = diagnose_retake(ctx.runs, ctx.threads, ordinal);
    if (!diagnosed) return call.reject_error(diagnosed.error());
    // The plan that comes second in the pair is dropped; the front end gets the diagnosis alone.
    call.resolve_text(to_json(diagnosed->first).dump());
}

void retake_start(app::CommandCall call, Context& ctx) {
    const auto ordinal = TRY_ARG(call, required<std::uint64_t>("ordinal"));
    const auto origin = TRY_ARG(call, required<Origin>("origin"));
    const auto profile = TRY_ARG(call, optional<std::string>("profile"));
    auto started = start_retake(ctx, ordinal, origin, profile);
    if (!started) return call.reject_error(started.error());
    nlohmann::ordered_json answer;
    answer["id"] = *started;
    // The state is a constant here, not read back from the worker.
    answer["state"] = run_state_name(EngineRunState::reparando);
    call.resolve_text(answer.dump());
}

void retake_answer(app::CommandCall call, Context&) {
    const auto id = TRY_ARG(call, required<std::string>("id"));
    const auto text = TRY_ARG(call, required<std::string>("text"));
    const auto choice = TRY_ARG(call, optional<std::uint64_t>("choice"));
    // Goes through question_answer, so the length limit and the check for a settled question hold
    // here too.
    auto answered = questions::question_answer(id, text, choice);
    if (!answered) return call.reject_error(answered.error());
    call.resolve_text("null");
}

}  // namespace tarnwick::retakes
