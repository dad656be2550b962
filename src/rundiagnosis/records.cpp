/*
 * Reads and writes the stored diagnosis records and decides whether an agent's answer is
 * acceptable as an Analysis. The node readers nest: `read_store_state` reaches `read_diagnosis`,
 * which reaches `read_analysis` and the readers of its parts, and the `to_json` functions nest the
 * same way. Stored text and agent answers share `read_analysis`, which looks at shape alone; only
 * `validate_analysis_answer` goes on to hold the content against the evidence list. Enum values
 * travel as names taken from the arrays at the top, which serve both directions.
 */
#include "rundiagnosis/records.h"

#include <array>
#include <limits>
#include <span>
#include <unordered_set>

#include "core/utf8.h"
#include "rundiagnosis/projection.h"

namespace tarnwick::rundiagnosis {
namespace {

using jr::assign;
using jr::Fault;
using jr::Field;
using jr::Node;
using jr::Read;
using enum jr::Presence;
using ojson = nlohmann::ordered_json;

// Each of these arrays is indexed by enumerator value in `name_of`, and `read_enum` casts the
// index back. Their order therefore has to follow the declaration of the enum, or names and values
// drift apart in both directions.
constexpr std::array<std::string_view, 2> kKinds{"fact", "hypothesis"};
constexpr std::array<std::string_view, 2> kSufficiencies{"supported", "insufficient"};
constexpr std::array<std::string_view, 5> kPhases{"preparing", "running", "completed", "failed", "cancelled"};
constexpr std::array<std::string_view, 5> kClassifications{"product", "verificationEnvironment",
                                                           "contextOrSpecification",
                                                           "developerReviewerDisagreement", "undetermined"};

std::string expected_names(std::span<const std::string_view> names) {
    // Two names read "`fact` or `hypothesis`"; a longer array gives "one of `preparing`,
    // `running`, ..." with a comma before each name but the first.
    if (names.size() == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", `" : "`") + std::string(names[i]) + "`";
    return out;
}

// A unit variant by its name: a string, or an object whose single key is the name (its content null).
template <class E, std::size_t N>
Read<E> read_enum(const Node& node, const std::array<std::string_view, N>& names) {
    std::string_view name;
    if (node.kind == Node::Kind::string) {
        name = node.text;
    } else if (node.kind == Node::Kind::object && node.members.size() == 1) {
        // `{"fact":null}` reads the same as "fact", while `{"fact":1}` is refused because these
        // variants carry no content. An object with no key or with two falls to the branch below.
        name = node.members[0].key;
        if (!node.members[0].value.is_null())
            return std::unexpected(jr::invalid_type(node.members[0].value, "unit variant"));
    } else {
        return std::unexpected(jr::invalid_type(node, "variant identifier"));
    }
    // The position of the match is the enumerator's value: "insufficient" at index 1 becomes the
    // Sufficiency with value 1. Case counts, so "Fact" is an unknown variant.
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return static_cast<E>(i);
    return std::unexpected(
        Fault{"unknown variant `" + std::string(name) + "`, expected " + expected_names(names), node.end});
}

Read<std::int32_t> read_i32(const Node& node) {
    auto value = jr::read_i64(node);
    if (!value) return std::unexpected(value.error());
    // Read at 64 bits first so that the cast below cannot change the value: 2147483647 passes, and
    // 2147483648 is refused with the number named in the message.
    if (*value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max())
        return std::unexpected(
            Fault{"invalid value: integer `" + std::to_string(*value) + "`, expected i32", node.end});
    return static_cast<std::int32_t>(*value);
}

// `evidenceIds` is not marked required at this level. That a proposal must cite something is a
// rule for answers only, enforced in `validate_analysis_answer`.
Read<Proposal> read_proposal(const Node& node) {
    using R = Proposal;
    static const std::array<Field<R>, 2> fields{{
        {"text", required, &assign<&R::text, jr::read_string>},
        {"evidenceIds", defaulted, &assign<&R::evidence_ids, jr::read_strings>},
    }};
    return jr::read_struct<R>(node, "Proposal", std::span<const Field<R>>(fields));
}

// As with a proposal, missing ids are no fault of shape: a hypothesis may stand without evidence,
// and only the answer check demands it of a fact.
Read<Conclusion> read_conclusion(const Node& node) {
    using R = Conclusion;
    static const std::array<Field<R>, 4> fields{{
        {"text", required, &assign<&R::text, jr::read_string>},
        {"kind", required, &assign<&R::kind, read_conclusion_kind>},
        {"classification", required, &assign<&R::classification, read_classification>},
        {"evidenceIds", defaulted, &assign<&R::evidence_ids, jr::read_strings>},
    }};
    return jr::read_struct<R>(node, "Conclusion", std::span<const Field<R>>(fields));
}

Read<std::vector<Conclusion>> read_conclusions(const Node& node) {
    return jr::read_list<Conclusion>(node, read_conclusion);
}

// Goes through the manifest's own reader, so a reference is held to the same rules in both kinds
// of record.
Read<std::vector<EvidenceRef>> read_evidence_list(const Node& node) {
    return jr::read_list<EvidenceRef>(node, read_evidence_ref_node);
}

Read<std::vector<Diagnosis>> read_diagnoses(const Node& node) {
    return jr::read_list<Diagnosis>(node, read_diagnosis);
}
Read<std::vector<RequestRecord>> read_requests(const Node& node) {
    return jr::read_list<RequestRecord>(node, read_request_record);
}
Read<std::vector<DiagnosisTombstone>> read_tombstones(const Node& node) {
    return jr::read_list<DiagnosisTombstone>(node, read_tombstone);
}

// Starts as an array so that an empty list is written as `[]`; a default-made value would come out
// as null.
ojson ids_json(const std::vector<std::string>& ids) {
    ojson out = ojson::array();
    for (const auto& id : ids) out.push_back(id);
    return out;
}

template <class R>
Result<R> read_whole(std::string_view text, Read<R> (*read)(const Node&)) {
    // Uses the depth limit that manifests and run files are read with. Both ways of failing give
    // the record-unreadable error, with the text saying which fault it was.
    auto document = jr::parse_text(text, text.size(), "a diagnosis record", kRecordDepth);
    if (!document) return std::unexpected(errors::record_unreadable(document.error().text()));
    auto record = read(*document);
    if (!record) return std::unexpected(errors::record_unreadable(record.error().text()));
    return std::move(*record);
}

// Every refusal of an answer carries this one kind, so callers can tell a bad answer from a
// storage failure, and the message alone names the broken rule.
AppError invalid_answer(std::string message) {
    return diagnosis_error("diagnosisInvalidAnswer", std::move(message));
}

// Counts decoded characters, not bytes: "aé" is three bytes in UTF-8 and counts as two.
std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    // Each round moves on by the length just decoded, so the loop depends on that length being at
    // least 1 for text that is not empty.
    for (std::size_t at = 0; at < text.size(); ++count) at += app::decode_utf8(text.substr(at)).length;
    return count;
}

}  // namespace

// The four overloads expect a declared enumerator, as the index is not checked.
std::string_view name_of(ConclusionKind value) { return kKinds[static_cast<std::size_t>(value)]; }
std::string_view name_of(Sufficiency value) { return kSufficiencies[static_cast<std::size_t>(value)]; }
std::string_view name_of(DiagnosisPhase value) { return kPhases[static_cast<std::size_t>(value)]; }
std::string_view name_of(Classification value) { return kClassifications[static_cast<std::size_t>(value)]; }

// This and the three readers after it bind a name array to its enum, because `assign` takes a
// reader whose only argument is the node.
Read<ConclusionKind> read_conclusion_kind(const Node& node) {
    return read_enum<ConclusionKind>(node, kKinds);
}
Read<Sufficiency> read_sufficiency(const Node& node) { return read_enum<Sufficiency>(node, kSufficiencies); }
Read<DiagnosisPhase> read_phase(const Node& node) { return read_enum<DiagnosisPhase>(node, kPhases); }
Read<Classification> read_classification(const Node& node) {
    return read_enum<Classification>(node, kClassifications);
}

ojson to_json(const Proposal& value) {
    ojson out = ojson::object();
    out["text"] = value.text;
    out["evidenceIds"] = ids_json(value.evidence_ids);
    return out;
}

ojson to_json(const Conclusion& value) {
    ojson out = ojson::object();
    out["text"] = value.text;
    out["kind"] = name_of(value.kind);
    out["classification"] = name_of(value.classification);
    out["evidenceIds"] = ids_json(value.evidence_ids);
    return out;
}

// `conclusions` and `missingInformation` are written even when empty, while the two proposals
// leave no key when they are not set.
ojson to_json(const Analysis& value) {
    ojson out = ojson::object();
    out["sufficiency"] = name_of(value.sufficiency);
    ojson conclusions = ojson::array();
    for (const auto& conclusion : value.conclusions) conclusions.push_back(to_json(conclusion));
    out["conclusions"] = std::move(conclusions);
    if (value.lasting_solution) out["lastingSolution"] = to_json(*value.lasting_solution);
    if (value.workaround) out["workaround"] = to_json(*value.workaround);
    out["missingInformation"] = ids_json(value.missing_information);
    return out;
}

ojson to_json(const AttemptFailure& value) {
    ojson out = ojson::object();
    out["code"] = value.code;
    out["message"] = value.message;
    // Tests whether there is a code, not whether it is zero, so an exit code of 0 is still
    // written.
    if (value.exit_code) out["exitCode"] = *value.exit_code;
    if (value.detail) out["detail"] = *value.detail;
    return out;
}

// The keys follow the insertion order. `finishedAt`, `analysis` and `error` appear whenever they
// are set; nothing here ties them to the phase, so keeping them consistent is up to whoever fills
// the record.
ojson to_json(const Diagnosis& value) {
    ojson out = ojson::object();
    out["id"] = value.id;
    out["runKey"] = value.run_key;
    out["ordinal"] = value.ordinal;
    out["drovikRunId"] = value.drovik_run_id;
    out["profileId"] = value.profile_id;
    out["profileName"] = value.profile_name;
    out["profileSha256"] = value.profile_sha256;
    out["requestedAt"] = value.requested_at;
    out["updatedAt"] = value.updated_at;
    if (value.finished_at) out["finishedAt"] = *value.finished_at;
    out["revision"] = value.revision;
    out["phase"] = name_of(value.phase);
    ojson evidence = ojson::array();
    for (const auto& ref : value.evidence) evidence.push_back(to_json(ref));
    out["evidence"] = std::move(evidence);
    if (value.analysis) out["analysis"] = to_json(*value.analysis);
    if (value.error) out["error"] = to_json(*value.error);
    return out;
}

// Keeps what identifies the diagnosis and its two times, and none of its evidence, analysis or
// error.
ojson to_json(const DiagnosisTombstone& value) {
    ojson out = ojson::object();
    out["id"] = value.id;
    out["runKey"] = value.run_key;
    out["profileId"] = value.profile_id;
    out["requestedAt"] = value.requested_at;
    out["expiredAt"] = value.expired_at;
    return out;
}

ojson to_json(const RequestRecord& value) {
    ojson out = ojson::object();
    out["requestId"] = value.request_id;
    out["diagnosisId"] = value.diagnosis_id;
    out["runKey"] = value.run_key;
    return out;
}

ojson to_json(const DiagnosisChange& value) {
    ojson out = ojson::object();
    out["id"] = value.id;
    out["runKey"] = value.run_key;
    out["revision"] = value.revision;
    return out;
}

ojson to_json(const StoreState& value) {
    ojson out = ojson::object();
    ojson diagnoses = ojson::array(), requests = ojson::array(), tombstones = ojson::array();
    for (const auto& d : value.diagnoses) diagnoses.push_back(to_json(d));
    for (const auto& r : value.requests) requests.push_back(to_json(r));
    for (const auto& t : value.tombstones) tombstones.push_back(to_json(t));
    out["diagnoses"] = std::move(diagnoses);
    out["requests"] = std::move(requests);
    out["tombstones"] = std::move(tombstones);
    return out;
}

// Checks names and types only. Size limits and the rules on evidence are left to
// `validate_analysis_answer`, so a stored analysis is not held to them when it is read back.
Read<Analysis> read_analysis(const Node& node) {
    using R = Analysis;
    static const std::array<Field<R>, 5> fields{{
        {"sufficiency", required, &assign<&R::sufficiency, read_sufficiency>},
        {"conclusions", defaulted, &assign<&R::conclusions, read_conclusions>},
        {"lastingSolution", optional, &assign<&R::lasting_solution, read_proposal>},
        {"workaround", optional, &assign<&R::workaround, read_proposal>},
        {"missingInformation", defaulted, &assign<&R::missing_information, jr::read_strings>},
    }};
    return jr::read_struct<R>(node, "Analysis", std::span<const Field<R>>(fields));
}

// Refusals name the record `DiagnosisError`, which is not the name of the C++ type.
Read<AttemptFailure> read_diagnosis_error(const Node& node) {
    using R = AttemptFailure;
    static const std::array<Field<R>, 4> fields{{
        {"code", required, &assign<&R::code, jr::read_string>},
        {"message", required, &assign<&R::message, jr::read_string>},
        {"exitCode", optional, &assign<&R::exit_code, read_i32>},
        {"detail", optional, &assign<&R::detail, jr::read_string>},
    }};
    return jr::read_struct<R>(node, "DiagnosisError", std::span<const Field<R>>(fields));
}

// `ordinal` and `revision` use the strict reader, so "-0" is refused there as in a manifest. A
// nested evidence list or analysis that cannot be read fails the whole diagnosis.
Read<Diagnosis> read_diagnosis(const Node& node) {
    using R = Diagnosis;
    static const std::array<Field<R>, 15> fields{{
        {"id", required, &assign<&R::id, jr::read_string>},
        {"runKey", required, &assign<&R::run_key, jr::read_string>},
        {"ordinal", required, &assign<&R::ordinal, read_strict_u64>},
        {"drovikRunId", required, &assign<&R::drovik_run_id, jr::read_string>},
        {"profileId", required, &assign<&R::profile_id, jr::read_string>},
        {"profileName", required, &assign<&R::profile_name, jr::read_string>},
        {"profileSha256", required, &assign<&R::profile_sha256, jr::read_string>},
        {"requestedAt", required, &assign<&R::requested_at, jr::read_string>},
        {"updatedAt", required, &assign<&R::updated_at, jr::read_string>},
        {"finishedAt", optional, &assign<&R::finished_at, jr::read_string>},
        {"revision", required, &assign<&R::revision, read_strict_u64>},
        {"phase", required, &assign<&R::phase, read_phase>},
        {"evidence", defaulted, &assign<&R::evidence, read_evidence_list>},
        {"analysis", optional, &assign<&R::analysis, read_analysis>},
        {"error", optional, &assign<&R::error, read_diagnosis_error>},
    }};
    return jr::read_struct<R>(node, "Diagnosis", std::span<const Field<R>>(fields));
}

Read<DiagnosisTombstone> read_tombstone(const Node& node) {
    using R = DiagnosisTombstone;
    static const std::array<Field<R>, 5> fields{{
        {"id", required, &assign<&R::id, jr::read_string>},
        {"runKey", required, &assign<&R::run_key, jr::read_string>},
        {"profileId", required, &assign<&R::profile_id, jr::read_string>},
        {"requestedAt", required, &assign<&R::requested_at, jr::read_string>},
        {"expiredAt", required, &assign<&R::expired_at, jr::read_string>},
    }};
    return jr::read_struct<R>(node, "DiagnosisTombstone", std::span<const Field<R>>(fields));
}

Read<RequestRecord> read_request_record(const Node& node) {
    using R = RequestRecord;
    static const std::array<Field<R>, 3> fields{{
        {"requestId", required, &assign<&R::request_id, jr::read_string>},
        {"diagnosisId", required, &assign<&R::diagnosis_id, jr::read_string>},
        {"runKey", required, &assign<&R::run_key, jr::read_string>},
    }};
    return jr::read_struct<R>(node, "RequestRecord", std::span<const Field<R>>(fields));
}

// None of the three lists is marked required. One unreadable element refuses the whole store
// state, since no reader here skips an item.
Read<StoreState> read_store_state(const Node& node) {
    using R = StoreState;
    static const std::array<Field<R>, 3> fields{{
        {"diagnoses", defaulted, &assign<&R::diagnoses, read_diagnoses>},
        {"requests", defaulted, &assign<&R::requests, read_requests>},
        {"tombstones", defaulted, &assign<&R::tombstones, read_tombstones>},
    }};
    return jr::read_struct<R>(node, "StoreState", std::span<const Field<R>>(fields));
}

Result<Diagnosis> read_diagnosis_text(std::string_view text) {
    return read_whole<Diagnosis>(text, read_diagnosis);
}

Result<StoreState> read_store_text(std::string_view text) {
    return read_whole<StoreState>(text, read_store_state);
}

// There are three outcomes: the text `null` gives success with an empty optional, an object gives
// the analysis, and anything unreadable gives an error. Callers have to test both layers.
Result<std::optional<Analysis>> parse_opt_analysis(std::string_view text) {
    auto document = jr::parse_text(text, text.size(), "a diagnosis record", kRecordDepth);
    if (!document) return std::unexpected(errors::record_unreadable(document.error().text()));
    // Has to come before `read_analysis`, which expects an object and would refuse null.
    if (document->root().is_null()) return std::optional<Analysis>{};
    auto analysis = read_analysis(*document);
    if (!analysis) return std::unexpected(errors::record_unreadable(analysis.error().text()));
    return std::optional<Analysis>(std::move(*analysis));
}

// Checks run from cheap to costly: size, shape, list lengths, then citations and the rules that
// join fields. The first broken rule ends the check and supplies the message, so their order
// decides what is reported for an answer with several faults.
Result<Analysis> validate_analysis_answer(std::string_view answer, const std::vector<EvidenceRef>& evidence) {
    // Trimmed before anything is counted, so white space around the answer does not use up the
    // character limit. The view still points into `answer`.
    const std::string_view text = app::trim_unicode_space(answer);
    if (text.empty()) return std::unexpected(invalid_answer("the agent returned an empty answer"));
    if (scalar_count(text) > kMaxAnswerCharacters)
        return std::unexpected(invalid_answer("the answer exceeds 32000 characters"));
    auto document = jr::parse_text(text, text.size(), "an answer", kRecordDepth);
    // The parser's own fault text is dropped; broken JSON and a wrong shape give the same message.
    if (!document) return std::unexpected(invalid_answer("the answer is not a valid Analysis object"));
    auto analysis = read_analysis(*document);
    if (!analysis) return std::unexpected(invalid_answer("the answer is not a valid Analysis object"));
    // The limit itself is allowed: 64 conclusions pass and 65 are refused.
    if (analysis->conclusions.size() > kMaxAnswerEntries)
        return std::unexpected(invalid_answer("the answer has more than 64 conclusions"));
    if (analysis->missing_information.size() > kMaxAnswerEntries)
        return std::unexpected(invalid_answer("the answer has more than 64 missing-information entries"));

    // Both sets hold views of the ids in `evidence`, which must stay unchanged while they are in
    // use. `citable` is the part of `in_manifest` that has a copy behind it.
    std::unordered_set<std::string_view> in_manifest, citable;
    for (const auto& ref : evidence) {
        in_manifest.insert(ref.id);
        // A missing, omitted or invalid entry is known but has no content the agent could have
        // drawn on, so citing it is refused with a message of its own.
        if (ref.status == EvidenceStatus::included || ref.status == EvidenceStatus::clipped)
            citable.insert(ref.id);
    }
    // An empty list passes here. Whether ids are needed at all differs between facts, hypotheses
    // and proposals, so the callers test that themselves.
    auto check_ids = [&](const std::vector<std::string>& ids) -> Result<void> {
        for (const auto& id : ids) {
            if (!in_manifest.contains(id))
                return std::unexpected(
                    invalid_answer("the answer cites evidence that is not in the manifest"));
            if (!citable.contains(id))
                return std::unexpected(invalid_answer("the answer cites evidence that was not included"));
        }
        return {};
    };
    bool demonstrated = false;
    for (const auto& conclusion : analysis->conclusions) {
        if (conclusion.evidence_ids.size() > kMaxAnswerEntries)
            return std::unexpected(invalid_answer("a conclusion cites more than 64 evidence ids"));
        // Stands before the test of the kind, so a hypothesis is also refused when it cites an
        // unknown or unavailable entry.
        if (auto checked = check_ids(conclusion.evidence_ids); !checked)
            return std::unexpected(checked.error());
        if (conclusion.kind != ConclusionKind::fact) continue;
        if (conclusion.evidence_ids.empty())
            return std::unexpected(invalid_answer("a fact has no evidence reference"));
        if (conclusion.classification == Classification::undetermined)
            return std::unexpected(
                invalid_answer("an undetermined classification is presented as a demonstrated fact"));
        // Reached only by a fact that cites usable evidence and has a definite classification; one
        // such fact is enough for `supported` further down.
        demonstrated = true;
    }
    // Each pointer leads to an optional: `*proposal` asks whether it is set, and `(*proposal)->`
    // reaches the proposal inside. An absent one is skipped here and dealt with by the last rule.
    for (const auto* proposal : {&analysis->lasting_solution, &analysis->workaround}) {
        if (!*proposal) continue;
        if ((*proposal)->evidence_ids.empty())
            return std::unexpected(invalid_answer("a proposal has no evidence reference"));
        if (auto checked = check_ids((*proposal)->evidence_ids); !checked)
            return std::unexpected(checked.error());
    }
    // Only the missing information is demanded here; an insufficient answer may still contain
    // demonstrated facts.
    if (analysis->sufficiency == Sufficiency::insufficient && analysis->missing_information.empty())
        return std::unexpected(
            invalid_answer("`insufficient` requires at least one missing-information entry"));
    // With one hypothesis and no fact, `demonstrated` is still false, so an answer claiming
    // `supported` is refused however much the hypothesis cites.
    if (analysis->sufficiency == Sufficiency::supported && !demonstrated)
        return std::unexpected(
            invalid_answer("`supported` requires at least one evidenced fact that is not `undetermined`"));
    // One absent proposal is enough to need an explanation. An answer with a lasting solution, no
    // workaround and an empty `missingInformation` is refused; one entry in that list makes it
    // acceptable.
    if ((!analysis->lasting_solution || !analysis->workaround) && analysis->missing_information.empty())
        return std::unexpected(invalid_answer(
            "a missing proposal requires missingInformation to explain why it cannot be proposed"));
    return std::move(*analysis);
}

// Keeps the end of the text and drops the beginning. The limit is in characters, so the result may
// hold more bytes than that number.
std::string shorten_detail(std::string_view text) {
    const std::size_t count = scalar_count(text);
    if (count <= kMaxDetailCharacters) return std::string(text);
    std::size_t at = 0;
    // Skips whole characters, so the cut never falls inside a multi-byte sequence. Text three
    // characters over the limit loses its first three, and `at` then holds their combined length
    // in bytes.
    for (std::size_t skip = count - kMaxDetailCharacters; skip > 0; --skip)
        at += app::decode_utf8(text.substr(at)).length;
    return std::string(text.substr(at));
}

}  // namespace tarnwick::rundiagnosis
