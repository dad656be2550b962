/*
 * Turns the request records into the JSON texts that are sent to the server. Each overload fills
 * an ordered_json, which keeps members in the order they were added, and hands it to compact, so
 * the order of the statements is the order in the body. Absent optional members go through put,
 * which leaves them out, or through or_null, which keeps the member with a null. The specification
 * projection is joined by hand from escaped strings instead.
 */
#include "stellwort/bodies.h"

namespace tarnwick::stellwort {
namespace {

using nlohmann::ordered_json;

// Texts that are not UTF-8 are written with U+FFFD: a body is written whatever its texts hold.
std::string compact(const ordered_json& value) {
    // Indent -1 gives one line without spaces, and false leaves non-ASCII text as UTF-8. The
    // default error handler would throw on a bad byte, so the replacing one has to be passed here.
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

template <class T>
void put(ordered_json& out, const char* key, const std::optional<T>& value) {
    // Only absence leaves the key out: a present "" or 0 is still written.
    if (value) out[key] = *value;
}

// Members the server wants present either way.
ordered_json or_null(const std::optional<std::string>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

}  // namespace

std::string write_request_body(const SpecificationCreateRequest& r) {
    ordered_json out = ordered_json::object();
    out["title"] = r.title;
    put(out, "ownerId", r.owner_id);
    put(out, "domain", r.domain);
    out["repository"] = r.repository;
    out["path"] = r.path;
    put(out, "kind", r.kind);
    return compact(out);
}

std::string write_request_body(const VersionPublishRequest& r) {
    ordered_json criteria = ordered_json::array();
    // Both inner lists start with a string, so nlohmann reads the pair as an object:
    // {"id":"a","text":"b"}. Starting from array() makes an empty list come out as [].
    for (const auto& c : r.criteria) criteria.push_back({{"id", c.id}, {"text", c.text}});
    return compact({{"commit", r.commit}, {"bodyHash", r.body_hash}, {"criteria", std::move(criteria)}});
}

std::string write_request_body(const TaskCreateRequest& r) {
    ordered_json out = {{"specificationId", r.specification_id}, {"versionNumber", r.version_number}};
    put(out, "domain", r.domain);
    put(out, "summary", r.summary);
    return compact(out);
}

std::string write_request_body(const RunStartRequest& r) {
    ordered_json out = {{"taskId", r.task_id}, {"baseCommit", r.base_commit}};
    put(out, "maxIterations", r.max_iterations);
    // A present but empty list is written as "skills":[], while an absent one adds no key.
    if (r.skills) {
        ordered_json skills = ordered_json::array();
        for (const auto& s : *r.skills)
            skills.push_back({{"role", s.role},
                              {"specificationId", s.specification_id},
                              {"versionNumber", s.version_number}});
        out["skills"] = std::move(skills);
    }
    return compact(out);
}

std::string write_request_body(const RunCloseRequest& r) {
    ordered_json out = {{"state", r.state}};
    put(out, "summary", r.summary);
    return compact(out);
}

std::string write_request_body(const TokenRegistrationRequest& r) {
    return compact({{"scope", r.scope}, {"principalId", r.principal_id}, {"sha256", r.sha256}});
}

std::string write_request_body(const InitiativeUpdateRequest& r) {
    ordered_json out = {
        {"edition", r.edition}, {"title", r.title}, {"description", r.description}, {"state", r.state}};
    out["priority"] = or_null(r.priority);
    out["project"] = or_null(r.project);
    return compact(out);
}

std::string write_request_body(const InitiativeArchiveRequest& r) {
    return compact({{"edition", r.edition}});
}

std::string write_request_body(const InitiativeCreateRequest& r) {
    // The names are sorted only because the statements below are; a new member has to go in at its
    // byte-order place. Without description and state the body still runs id, priority, project,
    // title.
    ordered_json out = ordered_json::object();
    put(out, "description", r.description);
    out["id"] = r.id;
    out["priority"] = or_null(r.priority);
    out["project"] = or_null(r.project);
    put(out, "state", r.state);
    out["title"] = r.title;
    return compact(out);
}

// Dumping a string value also writes the quotes around it, so callers add none.
std::string json_write_escaped_string(std::string_view text) {
    return compact(ordered_json(std::string(text)));
}

void json_push_string(std::string_view text, std::string& out) { out += json_write_escaped_string(text); }

// The conversion sorts at every depth: {"b":1,"a":{"d":2,"c":3}} becomes
// {"a":{"c":3,"d":2},"b":1}. Arrays keep their order.
std::string write_sorted_value(const nlohmann::ordered_json& value) {
    // nlohmann's plain value keeps its members in a map ordered by the bytes of their names.
    return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Criteria stay in the order given, so the same ones in another order give other bytes and another
// fingerprint. Body x without criteria gives {"body":"x","criteria":[]}.
std::string specification_projection_text(std::string_view body, std::span<const Criterion> criteria) {
    std::string out = "{\"body\":" + json_write_escaped_string(body) + ",\"criteria\":[";
    for (std::size_t i = 0; i < criteria.size(); ++i) {
        if (i > 0) out += ',';
        out += "{\"id\":" + json_write_escaped_string(criteria[i].id) +
               ",\"text\":" + json_write_escaped_string(criteria[i].text) + '}';
    }
    out += "]}";
    return out;
}

}  // namespace tarnwick::stellwort
