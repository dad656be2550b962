// A finished, failed diagnosis attempt as the store keeps thousands of them: eight evidence entries
// and an error detail of `detail_bytes`.
#pragma once

#include <cstdint>
#include <string>

#include "core/uuid.h"
#include "rundiagnosis/records.h"

namespace tarnwick::bench {

// Fills one record in memory and returns it by value; storing it is left to the caller. The
// record's id and its evidence ids are drawn anew on each call, while everything else is fixed or
// taken from the arguments. The hash fields are 64 repeated letters, the length of a SHA-256 in
// hex but not the digest of any content.
inline rundiagnosis::Diagnosis stored_diagnosis(const std::string& run_key, std::uint64_t ordinal,
                                                const std::string& stamp, std::size_t detail_bytes) {
    rundiagnosis::Diagnosis d;
    d.id = app::random_uuid_v4();
    d.run_key = run_key;
    d.ordinal = ordinal;
    d.drovik_run_id = "run";
    d.profile_id = d.profile_name = "analyst";
    d.profile_sha256 = std::string(64, 'a');
    d.requested_at = d.updated_at = stamp;
    d.finished_at = stamp;
    d.revision = 4;
    d.phase = rundiagnosis::DiagnosisPhase::failed;
    d.error = rundiagnosis::AttemptFailure{"diagnosisFailed", "the agent ended in failure", 1,
                                           std::string(detail_bytes, 'd')};
    // The eight entries differ only in their id; a detail_bytes of 200 changes the error text
    // above, not these.
    for (int e = 0; e < 8; ++e)
        d.evidence.push_back({.id = app::random_uuid_v4(),
                              .source = "1-developer/spec.json",
                              .phase = "developer",
                              .iteration = 1,
                              .attempt = 0,
                              .sha256 = std::string(64, 'b'),
                              .original_bytes = 100,
                              .included_bytes = 90,
                              .status = rundiagnosis::EvidenceStatus::included});
    return d;
}

}  // namespace tarnwick::bench
