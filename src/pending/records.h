// Records that commands answer and background jobs stream, shared by several areas, and three small
// readers that take values out of JSON.
//
// Two written forms: to_json keeps the members in the record's declared order (desktop answers and
// event streams); to_json_value builds the phone's form, where every object's members come in the
// byte order of their names. The values are the same.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "pending/event_payloads.h"

namespace tarnwick::pending {

// The thread checks (dirty roots, merge states) are the threads area's: threads/checks.h.

// --- Agents ---

struct AgentMarks {
    std::string thread_id;
    bool waiting = false;
    bool working = false;
    bool error = false;
};

// The answer of agent_marks: {"marks": [...]}.
struct AgentMarksAnswer {
    std::vector<AgentMarks> marks;
};

// --- Engine runs and task chains ---

struct LastRun {
    bool resumable = false;
    std::optional<std::string> outcome;           // left out when absent
    std::optional<std::uint64_t> iterations;      // left out when absent
    std::optional<std::string> recorded_profile;  // left out when absent
};

struct ChainMount {
    std::string repository;
    std::string folder;
    std::string branch;
};

struct ChainDeclares {
    std::string model;
    std::string effort;
};

struct PreviousRun {
    std::string outcome;
    std::optional<std::uint64_t> iterations;  // left out when absent
};

struct TrunkBehind {
    std::string trunk;
    std::uint64_t commits = 0;
    std::vector<std::string> documents;
};

struct ChainRepository {
    std::string identifier;
    std::optional<AppError> refusal;          // left out when absent
    std::optional<TrunkBehind> trunk_behind;  // left out when absent
};

struct OffBranch {
    std::string expected;
    std::string actual;
};

// --- Launch sets and launch choices of a governed project ---

struct ModelProblem {
    std::string file;
    std::string what;
    std::string message;
};

struct RoleSet {
    std::string id;
    std::string name;
    std::string summary;
    std::vector<ordered_json> roles;  // role specifications, written as their owner builds them
    bool offered = false;
};

struct LaunchSetsAnswer {
    std::string governance_root;
    std::vector<RoleSet> sets;
    std::vector<ModelProblem> problems;
};

struct ProfileChoicesAnswer {
    std::map<std::string, bool> installed;                          // profile id -> installed
    std::map<std::string, std::optional<std::string>> preselected;  // role -> profile id or null
};

// --- UI language pack ---

struct LanguagePack {
    std::string id;
    std::string name;
    std::map<std::string, std::string> strings;  // written in the byte order of the keys
};

// --- Inspections and retakes ---

struct InspectionGroup {
    std::string source;
    std::vector<ordered_json> items;  // diagnostics, written as their owner builds them
};

// Every member is null when the proposal does not say.
struct ReviewProposal {
    std::optional<std::string> id;
    std::optional<std::string> severity;
    std::optional<std::string> criterion;
    std::optional<std::string> file;
    std::optional<std::string> summary;
    std::optional<std::string> approved_by;
};

// --- Coordination-server initiatives ---

struct TaskSummary {
    std::string id;
    std::string title;
    std::string state;
    std::optional<std::string> priority;  // null when absent
    std::optional<std::string> project;   // null when absent
    std::int64_t edition = 0;
    std::string updated_at;
    std::optional<std::string> local_project;  // left out when absent
    std::string description;
};

// Why the coordination server refused an exchange: the cause the residentRefused error carries.
using CoordinationErrorKind = ResidentRefusalCause;
// "notConfigured", "unauthorized", ... "refused" (resident_refusal_cause_name).
std::string_view to_text(CoordinationErrorKind);

// The application error in its JSON text form: kind, message, leftBehind, data.
ordered_json to_json(const AppError&);

ordered_json to_json(const AgentMarks&);
ordered_json to_json(const AgentMarksAnswer&);
ordered_json to_json(const LastRun&);
ordered_json to_json(const ChainMount&);
ordered_json to_json(const ChainDeclares&);
ordered_json to_json(const PreviousRun&);
ordered_json to_json(const TrunkBehind&);
ordered_json to_json(const ChainRepository&);
ordered_json to_json(const OffBranch&);
ordered_json to_json(const ModelProblem&);
ordered_json to_json(const RoleSet&);
ordered_json to_json(const LaunchSetsAnswer&);
ordered_json to_json(const ProfileChoicesAnswer&);
ordered_json to_json(const LanguagePack&);
ordered_json to_json(const InspectionGroup&);
ordered_json to_json(const ReviewProposal&);
ordered_json to_json(const TaskSummary&);

// A list of records in the declared-order form.
template <class Record>
ordered_json to_json(const std::vector<Record>& records) {
    ordered_json list = ordered_json::array();
    for (const auto& r : records) list.push_back(to_json(r));
    return list;
}

// The phone's form: members of every object in the byte order of their names.
nlohmann::json to_json_value(const ModelProblem&);
nlohmann::json to_json_value(const RoleSet&);
nlohmann::json to_json_value(const LaunchSetsAnswer&);
nlohmann::json to_json_value(const ProfileChoicesAnswer&);
nlohmann::json to_json_value(const LanguagePack&);

// --- Readers of JSON values ---

// A reader's failure: the text the JSON reader gives.
template <class T>
using ReadResult = std::expected<T, std::string>;

// The filter argument of find_symbols: the text "all" or "types", or an object whose one member is
// named so and holds null.
enum class SymbolFilter { all, types };
ReadResult<SymbolFilter> symbol_filter_from_json(const nlohmann::json& value);

// A list that must hold only strings; stops at the first element that is not one, with
// "the field <field> of <owner> is not made of strings".
ReadResult<std::vector<std::string>> string_list_from_json(const nlohmann::json& value,
                                                           std::string_view field, std::string_view owner);

// An entry of an inline table in the engine's profiles-file view. value is a TOML value as the
// profiles-file view writes it.
struct TomlField {
    std::string key;
    nlohmann::json value;
    bool read_only = false;  // false when absent
};
ordered_json to_json(const TomlField&);
ReadResult<TomlField> toml_field_from_json(const nlohmann::json& value);
// From JSON text, where a member given twice is refused rather than the last one silently kept.
ReadResult<TomlField> toml_field_from_json_text(std::string_view text);

}  // namespace tarnwick::pending
