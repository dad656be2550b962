// The records of a diagnosis attempt: the agent's analysis, why an attempt failed, the attempt itself,
// what is left of it after thirty days, the start requests it answered and its change notice. Read
// strictly (unknown keys skipped, a known key twice refused, the array form accepted) and written
// compactly in declaration order.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/json_read.h"
#include "rundiagnosis/manifest.h"

namespace tarnwick::rundiagnosis {

enum class ConclusionKind : std::uint8_t { fact, hypothesis };
enum class Sufficiency : std::uint8_t { supported, insufficient };
enum class DiagnosisPhase : std::uint8_t { preparing, running, completed, failed, cancelled };
enum class Classification : std::uint8_t {
    product,
    verification_environment,
    context_or_specification,
    developer_reviewer_disagreement,
    undetermined
};
std::string_view name_of(ConclusionKind value);
std::string_view name_of(Sufficiency value);
std::string_view name_of(DiagnosisPhase value);
std::string_view name_of(Classification value);

// The enumerations' readers: the name as a string, or an object whose single key is the name.
namespace jr = app::json_read;
jr::Read<ConclusionKind> read_conclusion_kind(const jr::Node& node);
jr::Read<Sufficiency> read_sufficiency(const jr::Node& node);
jr::Read<DiagnosisPhase> read_phase(const jr::Node& node);
jr::Read<Classification> read_classification(const jr::Node& node);

inline bool is_active(DiagnosisPhase phase) {
    return phase == DiagnosisPhase::preparing || phase == DiagnosisPhase::running;
}

struct Proposal {
    std::string text;
    std::vector<std::string> evidence_ids;
    bool operator==(const Proposal&) const = default;
};

struct Conclusion {
    std::string text;
    ConclusionKind kind = ConclusionKind::hypothesis;
    Classification classification = Classification::undetermined;
    std::vector<std::string> evidence_ids;
    bool operator==(const Conclusion&) const = default;
};

struct Analysis {
    Sufficiency sufficiency = Sufficiency::insufficient;
    std::vector<Conclusion> conclusions;
    std::optional<Proposal> lasting_solution;
    std::optional<Proposal> workaround;
    std::vector<std::string> missing_information;
    bool operator==(const Analysis&) const = default;
};

// How an attempt ended in failure, as its record stores it (the stored record's name stays
// "DiagnosisError"): a kind name, a message, and the agent's exit code and output when it ran.
struct AttemptFailure {
    std::string code;
    std::string message;
    std::optional<std::int32_t> exit_code;
    std::optional<std::string> detail;
    bool operator==(const AttemptFailure&) const = default;
};

struct Diagnosis {
    std::string id;
    std::string run_key;
    std::uint64_t ordinal = 0;
    std::string drovik_run_id;
    std::string profile_id;
    std::string profile_name;
    std::string profile_sha256;
    std::string requested_at;
    std::string updated_at;
    std::optional<std::string> finished_at;
    std::uint64_t revision = 1;
    DiagnosisPhase phase = DiagnosisPhase::preparing;
    std::vector<EvidenceRef> evidence;
    std::optional<Analysis> analysis;
    std::optional<AttemptFailure> error;
    bool operator==(const Diagnosis&) const = default;
};

struct DiagnosisTombstone {
    std::string id;
    std::string run_key;
    std::string profile_id;
    std::string requested_at;
    std::string expired_at;
    bool operator==(const DiagnosisTombstone&) const = default;
};

struct RequestRecord {
    std::string request_id;
    std::string diagnosis_id;
    std::string run_key;
    bool operator==(const RequestRecord&) const = default;
};

struct DiagnosisChange {
    std::string id;
    std::string run_key;
    std::uint64_t revision = 0;
};

// The whole store: `index.json`'s three lists.
struct StoreState {
    std::vector<Diagnosis> diagnoses;
    std::vector<RequestRecord> requests;
    std::vector<DiagnosisTombstone> tombstones;
};

nlohmann::ordered_json to_json(const Proposal& value);
nlohmann::ordered_json to_json(const Conclusion& value);
nlohmann::ordered_json to_json(const Analysis& value);
nlohmann::ordered_json to_json(const AttemptFailure& value);
nlohmann::ordered_json to_json(const Diagnosis& value);
nlohmann::ordered_json to_json(const DiagnosisTombstone& value);
nlohmann::ordered_json to_json(const RequestRecord& value);
nlohmann::ordered_json to_json(const DiagnosisChange& value);
nlohmann::ordered_json to_json(const StoreState& value);

jr::Read<Analysis> read_analysis(const jr::Node& node);
jr::Read<AttemptFailure> read_diagnosis_error(const jr::Node& node);
jr::Read<Diagnosis> read_diagnosis(const jr::Node& node);
jr::Read<DiagnosisTombstone> read_tombstone(const jr::Node& node);
jr::Read<RequestRecord> read_request_record(const jr::Node& node);
// `index.json`: an object of the three lists (missing ones empty) or an array of three.
jr::Read<StoreState> read_store_state(const jr::Node& node);

// Whole texts, one value each; a refusal is recordUnreadable with the fault's text.
Result<Diagnosis> read_diagnosis_text(std::string_view text);
Result<StoreState> read_store_text(std::string_view text);
// Null gives none; anything else is read as the record.
Result<std::optional<Analysis>> parse_opt_analysis(std::string_view text);

inline constexpr std::size_t kMaxAnswerCharacters = 32000;
inline constexpr std::size_t kMaxAnswerEntries = 64;
inline constexpr std::size_t kMaxDetailCharacters = 2000;

// The agent's answer checked against the attempt's evidence: the Analysis as read, or
// diagnosisInvalidAnswer with the first check that failed as its whole message.
Result<Analysis> validate_analysis_answer(std::string_view answer, const std::vector<EvidenceRef>& evidence);

// The last 2000 scalar values of a longer text; a shorter one whole.
std::string shorten_detail(std::string_view text);

}  // namespace tarnwick::rundiagnosis
