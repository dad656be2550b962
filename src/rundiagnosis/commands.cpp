/*
 * Connects the diagnosis commands to the registry: a handler reads its named arguments, calls the
 * matching registry operation and answers with the result. Stopping is the exception in its path,
 * as it waits and so runs on the blocking pool.
 */
#include "rundiagnosis/commands.h"

#include "core/error_log.h"
#include "core/events.h"
#include "core/wire.h"

namespace tarnwick::rundiagnosis {

void drovik_diagnosis_get(app::CommandCall call, Context& ctx) {
    const auto ordinal = TRY_ARG(call, required<std::uint64_t>("ordinal"));
    call.answer(run_diagnosis_view(*ctx.diagnoses, ctx.runs, ordinal));
}

void drovik_diagnosis_start(app::CommandCall call, Context& ctx) {
    const auto ordinal = TRY_ARG(call, required<std::uint64_t>("ordinal"));
    const auto profile_id = TRY_ARG(call, required<std::string>("profileId"));
    const auto request_id = TRY_ARG(call, required<std::string>("requestId"));
    call.answer(start_diagnosis(ctx.diagnoses, ctx.runs, ordinal, profile_id, request_id));
}

void drovik_diagnosis_stop(app::CommandCall call, Context& ctx) {
    auto diagnosis_id = TRY_ARG(call, required<std::string>("diagnosisId"));
    // The task outlives this handler, so it owns what it needs: the call and the id are moved in,
    // and the copied shared pointer keeps the registry alive until the answer is given. Capturing
    // ctx by reference would not ensure that.
    ctx.runtime.spawn_blocking(
        [call = std::move(call), registry = ctx.diagnoses, diagnosis_id = std::move(diagnosis_id)]() mutable {
            call.answer(stop_diagnosis(*registry, diagnosis_id));
        });
}

void drovik_diagnosis_evidence(app::CommandCall call, Context& ctx) {
    const auto diagnosis_id = TRY_ARG(call, required<std::string>("diagnosisId"));
    const auto evidence_id = TRY_ARG(call, required<std::string>("evidenceId"));
    call.answer(diagnosis_evidence(*ctx.diagnoses, diagnosis_id, evidence_id));
}

void emit_diagnosis_changed(const DiagnosisChange& change) {
    auto status = app::events::try_emit("drovik_diagnosis_changed", app::to_wire(to_json(change)));
    // There is no caller to return the failure to, so the log is its only trace.
    if (!status)
        app::log_error("[diagnosis] drovik_diagnosis_changed could not be emitted: " + status.error());
}

}  // namespace tarnwick::rundiagnosis
