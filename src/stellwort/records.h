// The coordination server's answers read into their records, strictly: one JSON value per body
// (white space around it only), an object whose members match by exact name (unknown ones skipped,
// a known one given twice refused, required ones checked in table order at the closing brace) or an
// array of the members in table order, and no conversion between JSON kinds. A failure is one text
// that names the first fault and where it stands ("missing field `id` at line 1 column 57"); the
// callers put their own words in front of it.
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

namespace tarnwick::stellwort {

struct Specification {
    std::string id;
    std::string title;
    std::string kind;
    std::string owner_id;
    std::optional<std::string> domain;
    std::string repository;
    std::string path;
    bool archived = false;
    std::optional<std::int64_t> current_version;
    std::string created_at;
};

// One page of a listing: its items in the server's order, and where the next page starts (none on
// the last; an empty text is a cursor).
template <class Item>
struct PageOf {
    std::vector<Item> items;
    std::optional<std::string> next_cursor;
};

using SpecificationPage = PageOf<Specification>;

struct Task {
    std::string id;
    std::string specification_id;
    std::int64_t version_number = 0;
    std::optional<std::string> domain;
    std::optional<std::string> summary;
    std::string state;
    std::int64_t claim_count = 0;
    std::string created_at;
};

using TaskPage = PageOf<Task>;

struct RunSkill {
    std::string role;
    std::string specification_id;
    std::int64_t version_number = 0;
};

// How a run came out. The generic members are kept as they came, never looked into.
struct RunAttribution {
    nlohmann::ordered_json adapter;  // present; may be null
    std::optional<std::vector<nlohmann::ordered_json>> roles;
    std::optional<std::vector<nlohmann::ordered_json>> instructions;
    std::optional<std::string> outcome_cause;
    std::optional<std::vector<nlohmann::ordered_json>> attempts;
};

struct Run {
    std::string id;
    std::string task_id;
    std::string specification_id;
    std::int64_t version_number = 0;
    std::string base_commit;
    std::optional<std::string> domain;
    std::optional<std::string> worker_id;
    std::string state;  // any text
    std::int64_t iterations_consumed = 0;
    std::int64_t max_iterations = 0;
    std::optional<std::vector<RunSkill>> skills;  // an empty list is present
    std::optional<RunAttribution> attribution;
    std::string started_at;
    std::optional<std::string> closed_at;
};

using RunPage = PageOf<Run>;

struct VersionReference {
    std::string repository;
    std::string commit;
    std::string path;
};

struct VersionSummary {
    std::string specification_id;
    std::int64_t number = 0;
    VersionReference reference;
    std::string body_hash;
    std::optional<std::int64_t> criteria_count;
    std::optional<std::int64_t> unresolved_feedback_at_publish;
    std::string published_at;
    std::string published_by;
};

using VersionSummaryPage = PageOf<VersionSummary>;

struct IssuedToken {
    std::string token_id;
    std::string client_id;
    std::string principal_id;
    std::string scope;
    std::string created_at;
    std::optional<std::string> revoked_at;
};

struct Principal {
    std::string principal_id;
    std::string client_id;
    std::string scope;
};

struct Initiative {
    std::string id;
    std::string title;
    std::string description;
    std::string state;
    std::optional<std::string> priority;
    std::optional<std::string> project;
    bool archived = false;
    std::int64_t edition = 0;
    std::string created_at;
    std::string created_by;
    std::string updated_at;
    std::string updated_by;
};

// An initiative as lists carry it: without its description.
struct InitiativeSummary {
    std::string id;
    std::string title;
    std::string state;
    std::optional<std::string> priority;
    std::optional<std::string> project;
    bool archived = false;
    std::int64_t edition = 0;
    std::string created_at;
    std::string created_by;
    std::string updated_at;
    std::string updated_by;
};

using InitiativePage = PageOf<InitiativeSummary>;

enum class PublishOutcome : std::uint8_t { created, existing };
std::string_view publish_outcome_name(PublishOutcome outcome);

// The server's problem document (RFC 9457's five members and the server's seven).
struct Problem {
    std::string type;
    std::string title;
    std::int64_t status = 0;
    std::optional<std::string> detail;
    std::optional<std::string> instance;
    std::string correlation_id;
    std::optional<std::string> specification_id;
    std::optional<std::vector<std::string>> fields;
    std::optional<std::string> token_id;
    std::optional<std::string> initiative_id;
    std::optional<std::vector<std::string>> differing_members;
    std::optional<std::int64_t> current_edition;

    // The text after the last "/" or "#" of `type`; all of it when it holds neither.
    std::string code() const;
};

Result<Specification> read_specification(std::string_view body);
Result<SpecificationPage> read_specification_page(std::string_view body);
Result<Task> read_task(std::string_view body);
Result<TaskPage> read_task_page(std::string_view body);
Result<Run> read_run(std::string_view body);
Result<RunPage> read_run_page(std::string_view body);
Result<VersionSummaryPage> read_version_summary_page(std::string_view body);
Result<VersionReference> read_version_reference(std::string_view body);
Result<IssuedToken> read_issued_token(std::string_view body);
Result<Principal> read_principal(std::string_view body);
Result<Initiative> read_initiative(std::string_view body);
Result<InitiativePage> read_initiative_page(std::string_view body);
// Nothing when the body is not a problem document; why is dropped.
std::optional<Problem> read_problem(std::string_view body);

// Values already read (a claim's reference, the items of a cached list).
app::json_read::Read<VersionReference> read_version_reference(const app::json_read::Node& node);
app::json_read::Read<InitiativeSummary> read_initiative_summary(const app::json_read::Node& node);
app::json_read::Read<std::vector<InitiativeSummary>> read_initiative_summaries(
    const app::json_read::Node& node);

}  // namespace tarnwick::stellwort
