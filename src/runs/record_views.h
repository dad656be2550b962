// Two views of the `record.json` the engine leaves in a run folder — the retake's `Record` and the
// diagnosis binding's `IdentityRecord` — and the diagnosis's cause and status values. Read by the
// strict record rules (exact names, unknown ones skipped, a name twice refused, object or array).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::runs {

struct EngineFinding {
    std::optional<std::string> id;
    std::optional<std::string> severity;
    std::optional<std::string> finding_class;  // `class`
    std::optional<std::string> criterion;
    std::optional<std::string> file;
    std::optional<std::string> summary;
    std::optional<std::string> cause;
};

struct EngineTool {
    std::optional<std::string> tool;
    std::optional<std::string> named_by;
    std::optional<std::string> path;
    std::optional<std::string> version;
    std::optional<bool> pinned;
    std::optional<bool> mismatch;
};

// Whether a member stands in the file with a value other than null; its content is never read.
enum class Presence : std::uint8_t { absent, present };

struct EngineRecordView {
    std::optional<std::uint64_t> schema_version;
    std::optional<std::string> outcome;
    std::optional<std::string> cause;
    std::optional<std::uint64_t> iterations_consumed;
    std::optional<std::vector<EngineFinding>> findings;
    Presence uncommitted = Presence::absent;
    std::optional<std::vector<nlohmann::ordered_json>> leftover;
    Presence environment_failure = Presence::absent;
    std::optional<std::vector<EngineTool>> toolchain;
};

struct IdentityRecord {
    std::optional<std::uint64_t> schema_version;
    std::optional<std::string> run_id;
    std::optional<std::string> outcome;
    std::vector<std::string> context_roots;  // empty when absent or null
};

// A text that does not read is recordUnreadable with the reader's words.
Result<EngineRecordView> read_engine_record_view(std::string_view text);
Result<IdentityRecord> read_identity_record(std::string_view text);

enum class DiagnosisCause : std::uint8_t {
    product,
    verification_environment,
    context_or_specification,
    developer_reviewer_disagreement,
    undetermined
};
enum class DiagnosisStatus : std::uint8_t { preparing, running, completed, failed, cancelled };

std::string_view diagnosis_cause_name(DiagnosisCause cause);
std::string_view diagnosis_status_name(DiagnosisStatus status);
// The exact texts only ("Running" is refused).
std::optional<DiagnosisCause> diagnosis_cause_of(std::string_view text);
std::optional<DiagnosisStatus> diagnosis_status_of(std::string_view text);

}  // namespace tarnwick::runs
