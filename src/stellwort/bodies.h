// The bodies the workbench sends the coordination server, written byte for byte as the server
// expects them: compact, members in the record's order, an absent member left out or written as
// null as each record says, texts with the minimal escapes (control characters as "\u001b").
// Writing cannot fail.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "stellwort/records.h"

namespace tarnwick::stellwort {

struct Criterion {
    std::string id;
    std::string text;
    bool operator==(const Criterion&) const = default;
};

struct SpecificationCreateRequest {
    std::string title;
    std::optional<std::string> owner_id;
    std::optional<std::string> domain;
    std::string repository;
    std::string path;
    std::optional<std::string> kind;
};

struct VersionPublishRequest {
    std::string commit;
    std::string body_hash;
    std::vector<Criterion> criteria;
};

struct TaskCreateRequest {
    std::string specification_id;
    std::int64_t version_number = 0;
    std::optional<std::string> domain;
    std::optional<std::string> summary;
};

struct RunStartRequest {
    std::string task_id;
    std::string base_commit;
    std::optional<std::int64_t> max_iterations;
    std::optional<std::vector<RunSkill>> skills;
};

struct RunCloseRequest {
    std::string state;
    std::optional<std::string> summary;
};

struct TokenRegistrationRequest {
    std::string scope;  // "worker" or "client"
    std::string principal_id;
    std::string sha256;  // the credential's digest, never the credential
};

struct InitiativeUpdateRequest {
    std::int64_t edition = 0;
    std::string title;
    std::string description;
    std::string state;
    std::optional<std::string> priority;  // written as null when absent
    std::optional<std::string> project;   // written as null when absent
};

struct InitiativeArchiveRequest {
    std::int64_t edition = 0;
};

// A new initiative; the workbench picks its id, so a repeated creation names the same one.
struct InitiativeCreateRequest {
    std::string id;
    std::string title;
    std::optional<std::string> description;  // left out when absent
    std::optional<std::string> state;        // left out when absent
    std::optional<std::string> priority;     // written as null when absent
    std::optional<std::string> project;      // written as null when absent
};

std::string write_request_body(const SpecificationCreateRequest& request);
std::string write_request_body(const VersionPublishRequest& request);
std::string write_request_body(const TaskCreateRequest& request);
std::string write_request_body(const RunStartRequest& request);
std::string write_request_body(const RunCloseRequest& request);
std::string write_request_body(const TokenRegistrationRequest& request);
std::string write_request_body(const InitiativeUpdateRequest& request);
std::string write_request_body(const InitiativeArchiveRequest& request);
// Members in byte order of their names: description, id, priority, project, state, title.
std::string write_request_body(const InitiativeCreateRequest& request);

// A text as a JSON string: `"` and `\` escaped, \b \t \n \f \r, other controls as \u00xx; "/",
// U+007F and non-ASCII as they are.
std::string json_write_escaped_string(std::string_view text);
// The same, appended to `out`.
void json_push_string(std::string_view text, std::string& out);

// A free value compact, with the members of every object in byte order of their names.
std::string write_sorted_value(const nlohmann::ordered_json& value);

// The bytes whose SHA-256 fingerprints a specification: {"body":…,"criteria":[{"id":…,"text":…},…]}.
std::string specification_projection_text(std::string_view body, std::span<const Criterion> criteria);

}  // namespace tarnwick::stellwort
