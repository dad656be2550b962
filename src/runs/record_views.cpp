/*
 * Turns the text of an engine's run record into typed views, and maps diagnosis causes and
 * statuses to their names and back. The struct readers each pair a table of member names with
 * assigners and hand it to the shared struct reader; findings and tools repeat the pattern one
 * level down. Both entry points go through one helper that parses the text, applies the chosen
 * reader and turns a failure of either step into recordUnreadable. The name tables are indexed by
 * enum value, so their order is tied to the enums in the header.
 */
#include "runs/record_views.h"

#include <array>
#include <span>

#include "core/json_read.h"

namespace tarnwick::runs {
namespace {

namespace jr = app::json_read;
using jr::assign;
using jr::Field;
using jr::Node;
using jr::Read;
using enum jr::Presence;

// N is deduced from the table, so a field added to a table needs no second count here; the span is
// what the shared reader takes.
template <class R, std::size_t N>
Read<R> read_record(const Node& node, std::string_view name, const std::array<Field<R>, N>& fields) {
    return jr::read_struct<R>(node, name, std::span<const Field<R>>(fields));
}

Read<std::optional<bool>> read_flag(const Node& node) {
    auto flag = jr::read_bool(node);
    if (!flag) return std::unexpected(flag.error());
    // A false in the file becomes an optional that holds false, which stays distinct from a member
    // that is absent.
    return std::optional<bool>(*flag);
}

// With every field optional, a finding that holds just a summary still reads; its other members
// stay without a value.
Read<EngineFinding> finding(const Node& node) {
    using F = EngineFinding;
    static const std::array<Field<F>, 7> fields{{
        {"id", optional, &assign<&F::id, jr::read_string>},
        {"severity", optional, &assign<&F::severity, jr::read_string>},
        {"class", optional, &assign<&F::finding_class, jr::read_string>},
        {"criterion", optional, &assign<&F::criterion, jr::read_string>},
        {"file", optional, &assign<&F::file, jr::read_string>},
        {"summary", optional, &assign<&F::summary, jr::read_string>},
        {"cause", optional, &assign<&F::cause, jr::read_string>},
    }};
    return read_record(node, "Finding", fields);
}

Read<EngineTool> tool(const Node& node) {
    using T = EngineTool;
    static const std::array<Field<T>, 6> fields{{
        {"tool", optional, &assign<&T::tool, jr::read_string>},
        {"named_by", optional, &assign<&T::named_by, jr::read_string>},
        {"path", optional, &assign<&T::path, jr::read_string>},
        {"version", optional, &assign<&T::version, jr::read_string>},
        {"pinned", optional, &assign<&T::pinned, read_flag>},
        {"mismatch", optional, &assign<&T::mismatch, read_flag>},
    }};
    return read_record(node, "Tool", fields);
}

Read<std::vector<EngineFinding>> findings(const Node& node) {
    return jr::read_list<EngineFinding>(node, finding);
}
Read<std::vector<EngineTool>> toolchain(const Node& node) { return jr::read_list<EngineTool>(node, tool); }

// The entries may have any shape, so only the outer kind is checked: [1, {"a": 2}] gives two
// values. An empty array gives an empty list, which the view keeps apart from an absent member.
Read<std::vector<nlohmann::ordered_json>> leftovers(const Node& node) {
    if (node.kind != Node::Kind::array)
        return std::unexpected(jr::invalid_type(node, "the record's list of leftovers"));
    std::vector<nlohmann::ordered_json> out;
    for (const Node& item : node.items) out.push_back(jr::to_ordered_value(item));
    return out;
}

// Any value but null counts, whatever it holds; null is skipped before this is asked.
Read<Presence> presence(const Node&) { return Presence::present; }

Read<EngineRecordView> record_view(const Node& node) {
    using R = EngineRecordView;
    // An uncommitted of false or [] reads as present, since its reader never looks at the value;
    // null leaves the default, absent.
    static const std::array<Field<R>, 9> fields{{
        {"schema_version", optional, &assign<&R::schema_version, jr::read_u64>},
        {"outcome", optional, &assign<&R::outcome, jr::read_string>},
        {"cause", optional, &assign<&R::cause, jr::read_string>},
        {"iterations_consumed", optional, &assign<&R::iterations_consumed, jr::read_u64>},
        {"findings", optional, &assign<&R::findings, findings>},
        {"uncommitted", optional, &assign<&R::uncommitted, presence>},
        {"leftover", optional, &assign<&R::leftover, leftovers>},
        {"environment_failure", optional, &assign<&R::environment_failure, presence>},
        {"toolchain", optional, &assign<&R::toolchain, toolchain>},
    }};
    return read_record(node, "Record", fields);
}

// The schema version is handed on without being compared to anything, so a caller that depends on
// it has to check it.
Read<IdentityRecord> identity(const Node& node) {
    using I = IdentityRecord;
    static const std::array<Field<I>, 4> fields{{
        {"schema_version", optional, &assign<&I::schema_version, jr::read_u64>},
        {"run_id", optional, &assign<&I::run_id, jr::read_string>},
        {"outcome", optional, &assign<&I::outcome, jr::read_string>},
        {"context_roots", optional, &assign<&I::context_roots, jr::read_strings>},
    }};
    return read_record(node, "IdentityRecord", fields);
}

// The reader is passed as a plain function pointer, so one body serves both views and their errors
// come out alike.
template <class R>
Result<R> read_text(std::string_view text, Read<R> (*read)(const Node&)) {
    auto document = jr::parse_text(text, app::kStoredFileLimits.max_bytes, "a run record");
    if (!document) return std::unexpected(errors::record_unreadable(document.error().text()));
    auto record = read(*document);
    if (!record) return std::unexpected(errors::record_unreadable(record.error().text()));
    // Read and Result carry different error types, so the value is moved out of the one into the
    // other.
    return std::move(*record);
}

// The position is the value of DiagnosisCause: index 2 is context_or_specification. A new
// enumerator needs its text at the same position, or the names after it shift.
constexpr std::array<std::string_view, 5> kCauses{"product", "verificationEnvironment",
                                                  "contextOrSpecification", "developerReviewerDisagreement",
                                                  "undetermined"};
constexpr std::array<std::string_view, 5> kStatuses{"preparing", "running", "completed", "failed",
                                                    "cancelled"};

}  // namespace

Result<EngineRecordView> read_engine_record_view(std::string_view text) {
    return read_text<EngineRecordView>(text, record_view);
}

Result<IdentityRecord> read_identity_record(std::string_view text) {
    return read_text<IdentityRecord>(text, identity);
}

// The enum value is the index and its range is not checked, so the argument must be a declared
// enumerator.
std::string_view diagnosis_cause_name(DiagnosisCause cause) {
    return kCauses[static_cast<std::size_t>(cause)];
}
std::string_view diagnosis_status_name(DiagnosisStatus status) {
    return kStatuses[static_cast<std::size_t>(status)];
}

// The reverse lookup turns the matching position into the enum: "undetermined" is found at index
// 4. Case matters, and an unknown or empty text gives no value.
std::optional<DiagnosisCause> diagnosis_cause_of(std::string_view text) {
    for (std::size_t i = 0; i < kCauses.size(); ++i)
        if (kCauses[i] == text) return static_cast<DiagnosisCause>(i);
    return std::nullopt;
}

// "completed" is found at index 2 and becomes DiagnosisStatus::completed.
std::optional<DiagnosisStatus> diagnosis_status_of(std::string_view text) {
    for (std::size_t i = 0; i < kStatuses.size(); ++i)
        if (kStatuses[i] == text) return static_cast<DiagnosisStatus>(i);
    return std::nullopt;
}

}  // namespace tarnwick::runs
