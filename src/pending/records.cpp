/*
 * Turns the shared records into JSON and reads three small values back out of it. ordered_json
 * keeps members as they are inserted, so the order of the lines in a to_json is the written order,
 * and moving one changes the output. The phone's form is converted from that result and not built
 * separately, so a member added to to_json reaches both. The readers report a wrong shape as text
 * through ReadResult and never hand back a partly filled value.
 */
#include "pending/records.h"

#include <set>

#include "core/json_strict.h"

namespace tarnwick::pending {

namespace {

// Writes an absent value as null, so its member stays in place; the `if` form used elsewhere
// leaves the member out. Both branches name ordered_json because the two sides of ?: need a common
// type.
template <class T>
ordered_json json_or_null(const std::optional<T>& v) {
    return v ? ordered_json(*v) : ordered_json(nullptr);
}

// The byte-ordered form of a declared-order value; std::map orders keys byte by byte.
nlohmann::json by_name(const ordered_json& value) { return nlohmann::json(value); }

// How the JSON reader names a value it did not expect.
using app::invalid_type;

// Matches the exact bytes, so `Types` is refused. Both written forms of the filter come through
// here and share the refusal text.
ReadResult<SymbolFilter> symbol_filter_named(const std::string& name) {
    if (name == "all") return SymbolFilter::all;
    if (name == "types") return SymbolFilter::types;
    return std::unexpected("unknown variant `" + name + "`, expected `all` or `types`");
}

}  // namespace

std::string_view to_text(CoordinationErrorKind v) { return resident_refusal_cause_name(v); }

ordered_json to_json(const AppError& e) {
    return {{"kind", e.kind_name()},
            {"message", e.message()},
            {"leftBehind", e.left_behind()},
            {"data", ordered_json(e.data())}};
}

// --- Agents ---

ordered_json to_json(const AgentMarks& r) {
    return {{"threadId", r.thread_id}, {"waiting", r.waiting}, {"working", r.working}, {"error", r.error}};
}

ordered_json to_json(const AgentMarksAnswer& r) { return {{"marks", to_json(r.marks)}}; }

// --- Engine runs and task chains ---

ordered_json to_json(const LastRun& r) {
    ordered_json j = {{"resumable", r.resumable}};
    // The tests are on the optionals and not on their values: iterations of 0 are written as 0,
    // and only an absent count leaves no member.
    if (r.outcome) j["outcome"] = *r.outcome;
    if (r.iterations) j["iterations"] = *r.iterations;
    if (r.recorded_profile) j["recordedProfile"] = *r.recorded_profile;
    return j;
}

ordered_json to_json(const ChainMount& r) {
    return {{"repository", r.repository}, {"folder", r.folder}, {"branch", r.branch}};
}

ordered_json to_json(const ChainDeclares& r) { return {{"model", r.model}, {"effort", r.effort}}; }

ordered_json to_json(const PreviousRun& r) {
    ordered_json j = {{"outcome", r.outcome}};
    if (r.iterations) j["iterations"] = *r.iterations;
    return j;
}

ordered_json to_json(const TrunkBehind& r) {
    return {{"trunk", r.trunk}, {"commits", r.commits}, {"documents", r.documents}};
}

ordered_json to_json(const ChainRepository& r) {
    ordered_json j = {{"identifier", r.identifier}};
    if (r.refusal) j["refusal"] = to_json(*r.refusal);
    if (r.trunk_behind) j["trunkBehind"] = to_json(*r.trunk_behind);
    return j;
}

ordered_json to_json(const OffBranch& r) { return {{"expected", r.expected}, {"actual", r.actual}}; }

// --- Launch sets and launch choices ---

ordered_json to_json(const ModelProblem& r) {
    return {{"file", r.file}, {"what", r.what}, {"message", r.message}};
}

ordered_json to_json(const RoleSet& r) {
    // Made an array up front: a default ordered_json is null, so a set without roles would
    // otherwise be written as null instead of [].
    ordered_json roles = ordered_json::array();
    for (const auto& role : r.roles) roles.push_back(role);
    return {{"id", r.id}, {"name", r.name}, {"summary", r.summary}, {"roles", roles}, {"offered", r.offered}};
}

ordered_json to_json(const LaunchSetsAnswer& r) {
    return {
        {"governanceRoot", r.governance_root}, {"sets", to_json(r.sets)}, {"problems", to_json(r.problems)}};
}

ordered_json to_json(const ProfileChoicesAnswer& r) {
    // Starts as an object so that an empty map gives {} and not null.
    ordered_json installed = ordered_json::object();
    for (const auto& [id, yes] : r.installed) installed[id] = yes;
    ordered_json preselected = ordered_json::object();
    // A role without a profile keeps its key: an absent profile for `a` and "x" for `b` give
    // {"a":null,"b":"x"}.
    for (const auto& [role, profile] : r.preselected) preselected[role] = json_or_null(profile);
    return {{"installed", installed}, {"preselected", preselected}};
}

// --- UI language pack ---

ordered_json to_json(const LanguagePack& r) {
    ordered_json strings = ordered_json::object();
    for (const auto& [key, text] : r.strings) strings[key] = text;
    return {{"id", r.id}, {"name", r.name}, {"strings", strings}};
}

// --- Inspections and retakes ---

ordered_json to_json(const InspectionGroup& r) {
    ordered_json items = ordered_json::array();
    for (const auto& item : r.items) items.push_back(item);
    return {{"source", r.source}, {"items", items}};
}

ordered_json to_json(const ReviewProposal& r) {
    return {{"id", json_or_null(r.id)},
            {"severity", json_or_null(r.severity)},
            {"criterion", json_or_null(r.criterion)},
            {"file", json_or_null(r.file)},
            {"summary", json_or_null(r.summary)},
            {"approvedBy", json_or_null(r.approved_by)}};
}

// --- Coordination-server initiatives ---

ordered_json to_json(const TaskSummary& r) {
    ordered_json j = {{"id", r.id},
                      {"title", r.title},
                      {"state", r.state},
                      {"priority", json_or_null(r.priority)},
                      {"project", json_or_null(r.project)},
                      {"edition", r.edition},
                      {"updatedAt", r.updated_at}};
    if (r.local_project) j["localProject"] = *r.local_project;
    // Added after the optional member to keep the declared order; in the list above it would come
    // before localProject.
    j["description"] = r.description;
    return j;
}

// --- The phone's form ---

nlohmann::json to_json_value(const ModelProblem& r) { return by_name(to_json(r)); }
// The conversion goes down through nested values, so the role objects, which to_json leaves as
// they were built, come out sorted by name here.
nlohmann::json to_json_value(const RoleSet& r) { return by_name(to_json(r)); }
nlohmann::json to_json_value(const LaunchSetsAnswer& r) { return by_name(to_json(r)); }
nlohmann::json to_json_value(const ProfileChoicesAnswer& r) { return by_name(to_json(r)); }
nlohmann::json to_json_value(const LanguagePack& r) { return by_name(to_json(r)); }

// --- Readers ---

ReadResult<SymbolFilter> symbol_filter_from_json(const nlohmann::json& value) {
    if (value.is_string()) return symbol_filter_named(value.get<std::string>());
    if (!value.is_object()) return std::unexpected(invalid_type(value, "string or map"));
    // Checked before begin() is used: an empty object has no first member to read, and two members
    // would name two filters.
    if (value.size() != 1)
        return std::unexpected(std::string("invalid value: map, expected map with a single key"));
    const auto member = value.begin();
    auto filter = symbol_filter_named(member.key());
    // The name is judged before its value, so {"x": 1} is refused for the unknown `x` and not for
    // the 1.
    if (!filter) return filter;
    if (!member.value().is_null()) return std::unexpected(invalid_type(member.value(), "unit"));
    return filter;
}

// All or nothing: ["a", 1] yields the refusal and drops the "a" already read, while [] yields an
// empty list. A value that is no array gets the same text.
ReadResult<std::vector<std::string>> string_list_from_json(const nlohmann::json& value,
                                                           std::string_view field, std::string_view owner) {
    auto refusal = [&] {
        return std::unexpected("the field " + std::string(field) + " of " + std::string(owner) +
                               " is not made of strings");
    };
    if (!value.is_array()) return refusal();
    std::vector<std::string> list;
    list.reserve(value.size());
    for (const auto& element : value) {
        if (!element.is_string()) return refusal();
        list.push_back(element.get<std::string>());
    }
    return list;
}

ordered_json to_json(const TomlField& r) {
    return {{"key", r.key}, {"value", ordered_json(r.value)}, {"readOnly", r.read_only}};
}

ReadResult<TomlField> toml_field_from_json(const nlohmann::json& value) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, "struct TomlField"));
    TomlField field;
    // The field's defaults cannot show absence, since an empty key and a null value are both
    // accepted: {"key":"","value":null} is read, while {"key":""} is refused.
    bool has_key = false, has_value = false;
    // Members in name order, as the reader meets them in a JSON value; unknown ones are ignored.
    for (const auto& [name, member] : value.items()) {
        if (name == "key") {
            if (!member.is_string()) return std::unexpected(invalid_type(member, "a string"));
            field.key = member.get<std::string>();
            has_key = true;
        } else if (name == "readOnly") {
            if (!member.is_boolean()) return std::unexpected(invalid_type(member, "a boolean"));
            field.read_only = member.get<bool>();
        } else if (name == "value") {
            field.value = member;
            has_value = true;
        }
    }
    // Looked at after the loop, so a wrong type is reported before a missing member:
    // {"readOnly":1} fails on the boolean, and {} names `key` first.
    if (!has_key) return std::unexpected(std::string("missing field `key`"));
    if (!has_value) return std::unexpected(std::string("missing field `value`"));
    return field;
}

ReadResult<TomlField> toml_field_from_json_text(std::string_view text) {
    static constexpr std::string_view known[] = {"key", "value", "readOnly"};
    // Repeats have to be caught while parsing, since the finished nlohmann::json holds one member
    // for each name.
    auto value = app::parse_refusing_duplicates<nlohmann::json>(
        text,
        [](const app::KeyPlace& place, std::string_view key) {
            // True for the record's own three names at depth 1; the same name at another depth
            // answers false.
            return place.depth == 1 && std::find(std::begin(known), std::end(known), key) != std::end(known);
        },
        app::kStoredFileLimits, "the field");
    if (!value) return std::unexpected(std::move(value.error()));
    return toml_field_from_json(*value);
}

}  // namespace tarnwick::pending
