// The diagnosis commands of a run: its overview, starting and stopping an attempt, and one evidence
// entry of an attempt; and the change event the windows get.
#pragma once

#include <array>
#include <memory>

#include "core/command_call.h"
#include "core/command_index.h"
#include "core/runtime.h"
#include "rundiagnosis/registry.h"

namespace tarnwick::rundiagnosis {

struct Context {
    std::shared_ptr<Registry>& diagnoses;
    runs::RunRegistry& runs;
    app::Runtime& runtime;
};

// {ordinal} -> RunDiagnosisView
void drovik_diagnosis_get(app::CommandCall call, Context& ctx);
// {ordinal, profileId, requestId} -> StartOutcome
void drovik_diagnosis_start(app::CommandCall call, Context& ctx);
// {diagnosisId} -> the Diagnosis once it is final; waits up to 310 s on the blocking pool.
void drovik_diagnosis_stop(app::CommandCall call, Context& ctx);
// {diagnosisId, evidenceId} -> EvidenceView
void drovik_diagnosis_evidence(app::CommandCall call, Context& ctx);

// "drovik_diagnosis_changed" to every window; a failure is logged, the change stands.
void emit_diagnosis_changed(const DiagnosisChange& change);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"drovik_diagnosis_get", app::CommandMode::asynchronous, &drovik_diagnosis_get},
    {"drovik_diagnosis_start", app::CommandMode::asynchronous, &drovik_diagnosis_start},
    {"drovik_diagnosis_stop", app::CommandMode::asynchronous, &drovik_diagnosis_stop},
    {"drovik_diagnosis_evidence", app::CommandMode::asynchronous, &drovik_diagnosis_evidence},
});

}  // namespace tarnwick::rundiagnosis
