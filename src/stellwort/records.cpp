/*
 * Turns the body of a server answer into a typed record, or into one error that says why it could
 * not be read. A public reader hands its body to `read_body`, which checks the encoding, parses
 * within size and depth limits and passes the resulting node to a record reader. Record readers
 * are driven by static tables that tie a JSON key to a presence rule, a struct member and a value
 * reader; nested records and pages reuse other readers in the same way. The tables are constant
 * after their first use, and no other state is shared.
 */
#include "stellwort/records.h"

#include <array>
#include <span>

#include "core/utf8.h"
#include "stellwort/client.h"

namespace tarnwick::stellwort {
namespace {

namespace jr = app::json_read;
using jr::assign;
using jr::Fault;
using jr::Field;
using jr::LengthCount;
using jr::Node;
using jr::Read;
using enum jr::Presence;

// Lists and objects nest at most 127 levels, the record itself counted.
constexpr std::size_t kAnswerDepth = 127;

// Settles the treatment of excess items for the records here and leaves only the way of counting
// lengths open. The field table is passed on as a span and not copied, so it has to outlive the
// call; the static tables do.
template <class R, std::size_t N>
Read<R> read_record(const Node& node, std::string_view name, const std::array<Field<R>, N>& fields,
                    LengthCount count = LengthCount::position) {
    return jr::read_struct<R>(node, name, std::span<const Field<R>>(fields), count,
                              jr::ExcessItems::trailing_characters);
}

// Only the outer shape is checked. Items may be of any JSON type and are kept as ordered values,
// so an unfamiliar item does not make the record unreadable.
Read<std::vector<nlohmann::ordered_json>> read_values(const Node& node) {
    if (node.kind != Node::Kind::array) return std::unexpected(jr::invalid_type(node, "a sequence"));
    std::vector<nlohmann::ordered_json> out;
    out.reserve(node.items.size());
    for (const Node& item : node.items) out.push_back(jr::to_ordered_value(item));
    return out;
}

Read<nlohmann::ordered_json> read_any(const Node& node) { return jr::to_ordered_value(node); }

// The whole body as one record: UTF-8, within the answer limit, one value.
template <class R>
Result<R> read_body(std::string_view body, std::string_view what, Read<R> (*read)(const Node&)) {
    // Runs before the parser so that broken encoding gets a message of its own. All three stages
    // report the same kind of error, and only the text tells them apart.
    if (!app::is_valid_utf8(body))
        return std::unexpected(errors::server_answer_unreadable("the answer is not UTF-8"));
    // The parser enforces the limits on size and nesting, so a record reader sees only a document
    // within them.
    auto document = jr::parse_text(body, kMaxBodyBytes, what, kAnswerDepth);
    if (!document) return std::unexpected(errors::server_answer_unreadable(document.error().text()));
    // Here the JSON is already well formed; what can still fail is its shape, such as a required
    // key that is absent.
    auto record = read(*document);
    if (!record) return std::unexpected(errors::server_answer_unreadable(record.error().text()));
    return std::move(*record);
}

// A page: its items, each read by `ReadItem`, and the cursor of the next one.
template <class Item, Read<Item> (*ReadItem)(const Node&)>
Read<std::vector<Item>> list_of(const Node& node) {
    // Binds the item reader at compile time, because `assign` takes its reader as a template
    // argument and needs a function of one node.
    return jr::read_list<Item>(node, ReadItem);
}

// The page type is fixed by `Item`, while `name` is passed at run time and is not part of the
// table. One table exists for each pair of item type and reader.
template <class Item, Read<Item> (*ReadItem)(const Node&)>
Read<PageOf<Item>> page_of(const Node& node, std::string_view name) {
    using P = PageOf<Item>;
    // `nextCursor` is optional because the last page has none; `list_version_commits` takes its
    // absence as the end of the walk.
    static const std::array<Field<P>, 2> fields{{
        {"items", required, &assign<&P::items, list_of<Item, ReadItem>>},
        {"nextCursor", optional, &assign<&P::next_cursor, jr::read_string>},
    }};
    return read_record(node, name, fields);
}

// ---- Specifications and tasks ----

Read<Specification> specification(const Node& node) {
    using S = Specification;
    // The array's size is written by hand in this and the other tables. An extra row without a
    // larger size does not compile, but a size larger than the rows can leave blank entries at the
    // end, so change both together.
    static const std::array<Field<S>, 10> fields{{
        {"id", required, &assign<&S::id, jr::read_string>},
        {"title", required, &assign<&S::title, jr::read_string>},
        {"kind", required, &assign<&S::kind, jr::read_string>},
        {"ownerId", required, &assign<&S::owner_id, jr::read_string>},
        {"domain", optional, &assign<&S::domain, jr::read_string>},
        {"repository", required, &assign<&S::repository, jr::read_string>},
        {"path", required, &assign<&S::path, jr::read_string>},
        {"archived", required, &assign<&S::archived, jr::read_bool>},
        {"currentVersion", optional, &assign<&S::current_version, jr::read_i64>},
        {"createdAt", required, &assign<&S::created_at, jr::read_string>},
    }};
    return read_record(node, "Specification", fields);
}

Read<SpecificationPage> specification_page(const Node& node) {
    // The record reader is a template argument here, and the text is only the name the page goes
    // by.
    return page_of<Specification, specification>(node, "SpecificationPage");
}
Read<Task> task(const Node& node) {
    // `state` is read as plain text, so a state this client has not heard of does not make the
    // task unreadable. `domain` and `summary` may be missing.
    static const std::array<Field<Task>, 8> fields{{
        {"id", required, &assign<&Task::id, jr::read_string>},
        {"specificationId", required, &assign<&Task::specification_id, jr::read_string>},
        {"versionNumber", required, &assign<&Task::version_number, jr::read_i64>},
        {"domain", optional, &assign<&Task::domain, jr::read_string>},
        {"summary", optional, &assign<&Task::summary, jr::read_string>},
        {"state", required, &assign<&Task::state, jr::read_string>},
        {"claimCount", required, &assign<&Task::claim_count, jr::read_i64>},
        {"createdAt", required, &assign<&Task::created_at, jr::read_string>},
    }};
    return read_record(node, "Task", fields);
}

Read<TaskPage> task_page(const Node& node) { return page_of<Task, task>(node, "TaskPage"); }
// ---- Runs ----

Read<RunSkill> run_skill(const Node& node) {
    // The three keys are all required, so an entry cannot name a specification without its
    // version.
    static const std::array<Field<RunSkill>, 3> fields{{
        {"role", required, &assign<&RunSkill::role, jr::read_string>},
        {"specificationId", required, &assign<&RunSkill::specification_id, jr::read_string>},
        {"versionNumber", required, &assign<&RunSkill::version_number, jr::read_i64>},
    }};
    return read_record(node, "RunSkill", fields);
}

// A named function is needed because the `skills` row of the run table takes one reader for the
// whole list.
Read<std::vector<RunSkill>> run_skills(const Node& node) { return jr::read_list<RunSkill>(node, run_skill); }

// Roles, instructions and attempts are kept as raw JSON values, and only the outcome's cause is
// read as text. Code that uses those lists has to check their items itself.
Read<RunAttribution> run_attribution(const Node& node) {
    using A = RunAttribution;
    // `adapter` is required as a key: a null under it is a value, so it is read as any value.
    static const std::array<Field<A>, 5> fields{{
        {"adapter", required, &assign<&A::adapter, read_any>},
        {"roles", optional, &assign<&A::roles, read_values>},
        {"instructions", optional, &assign<&A::instructions, read_values>},
        {"outcomeCause", optional, &assign<&A::outcome_cause, jr::read_string>},
        {"attempts", optional, &assign<&A::attempts, read_values>},
    }};
    return read_record(node, "RunAttribution", fields);
}

Read<Run> run(const Node& node) {
    // `skills` and `attribution` may be absent, but when present they go through their own readers
    // and must have the right shape. `closedAt` is optional, so a run without an end can be read.
    static const std::array<Field<Run>, 14> fields{{
        {"id", required, &assign<&Run::id, jr::read_string>},
        {"taskId", required, &assign<&Run::task_id, jr::read_string>},
        {"specificationId", required, &assign<&Run::specification_id, jr::read_string>},
        {"versionNumber", required, &assign<&Run::version_number, jr::read_i64>},
        {"baseCommit", required, &assign<&Run::base_commit, jr::read_string>},
        {"domain", optional, &assign<&Run::domain, jr::read_string>},
        {"workerId", optional, &assign<&Run::worker_id, jr::read_string>},
        {"state", required, &assign<&Run::state, jr::read_string>},
        {"iterationsConsumed", required, &assign<&Run::iterations_consumed, jr::read_i64>},
        {"maxIterations", required, &assign<&Run::max_iterations, jr::read_i64>},
        {"skills", optional, &assign<&Run::skills, run_skills>},
        {"attribution", optional, &assign<&Run::attribution, run_attribution>},
        {"startedAt", required, &assign<&Run::started_at, jr::read_string>},
        {"closedAt", optional, &assign<&Run::closed_at, jr::read_string>},
    }};
    return read_record(node, "Run", fields);
}

Read<RunPage> run_page(const Node& node) { return page_of<Run, run>(node, "RunPage"); }
// ---- Versions ----

Read<VersionReference> version_reference(const Node& node) {
    using V = VersionReference;
    // `commit` is the member that `list_version_commits` collects; the repository and path are
    // required beside it all the same.
    static const std::array<Field<V>, 3> fields{{
        {"repository", required, &assign<&V::repository, jr::read_string>},
        {"commit", required, &assign<&V::commit, jr::read_string>},
        {"path", required, &assign<&V::path, jr::read_string>},
    }};
    return read_record(node, "VersionReference", fields);
}

Read<VersionSummary> version_summary(const Node& node) {
    using V = VersionSummary;
    // The walk over versions uses only the reference's commit, yet a summary that lacks another
    // required key, such as `bodyHash`, is refused too. The two counts may be absent.
    static const std::array<Field<V>, 8> fields{{
        {"specificationId", required, &assign<&V::specification_id, jr::read_string>},
        {"number", required, &assign<&V::number, jr::read_i64>},
        {"reference", required, &assign<&V::reference, version_reference>},
        {"bodyHash", required, &assign<&V::body_hash, jr::read_string>},
        {"criteriaCount", optional, &assign<&V::criteria_count, jr::read_i64>},
        {"unresolvedFeedbackAtPublish", optional, &assign<&V::unresolved_feedback_at_publish, jr::read_i64>},
        {"publishedAt", required, &assign<&V::published_at, jr::read_string>},
        {"publishedBy", required, &assign<&V::published_by, jr::read_string>},
    }};
    return read_record(node, "VersionSummary", fields);
}

Read<VersionSummaryPage> version_summary_page(const Node& node) {
    return page_of<VersionSummary, version_summary>(node, "VersionSummaryPage");
}
// ---- Identity and tokens ----

Read<IssuedToken> issued_token(const Node& node) {
    using T = IssuedToken;
    // `register_token` keeps three of these members, but `clientId` and `createdAt` are required
    // as well: without them a registration the server accepted is reported as an answer that did
    // not parse.
    static const std::array<Field<T>, 6> fields{{
        {"tokenId", required, &assign<&T::token_id, jr::read_string>},
        {"clientId", required, &assign<&T::client_id, jr::read_string>},
        {"principalId", required, &assign<&T::principal_id, jr::read_string>},
        {"scope", required, &assign<&T::scope, jr::read_string>},
        {"createdAt", required, &assign<&T::created_at, jr::read_string>},
        {"revokedAt", optional, &assign<&T::revoked_at, jr::read_string>},
    }};
    // Lengths are counted by elements for this record and for `Principal`; the other records here
    // keep the default, by position.
    return read_record(node, "IssuedToken", fields, LengthCount::elements);
}

Read<Principal> principal(const Node& node) {
    using P = Principal;
    // `scope` is not checked against a list of known values. `client_principal_for_specifications`
    // compares it itself, while `who_am_i` passes it on.
    static const std::array<Field<P>, 3> fields{{
        {"principalId", required, &assign<&P::principal_id, jr::read_string>},
        {"clientId", required, &assign<&P::client_id, jr::read_string>},
        {"scope", required, &assign<&P::scope, jr::read_string>},
    }};
    return read_record(node, "Principal", fields, LengthCount::elements);
}

// ---- Initiatives ----

Read<Initiative> initiative(const Node& node) {
    using I = Initiative;
    // Holds the members of the summary plus `description`. A member that both forms carry has to
    // be changed in this table and in that of `read_initiative_summary`.
    static const std::array<Field<I>, 12> fields{{
        {"id", required, &assign<&I::id, jr::read_string>},
        {"title", required, &assign<&I::title, jr::read_string>},
        {"description", required, &assign<&I::description, jr::read_string>},
        {"state", required, &assign<&I::state, jr::read_string>},
        {"priority", optional, &assign<&I::priority, jr::read_string>},
        {"project", optional, &assign<&I::project, jr::read_string>},
        {"archived", required, &assign<&I::archived, jr::read_bool>},
        {"edition", required, &assign<&I::edition, jr::read_i64>},
        {"createdAt", required, &assign<&I::created_at, jr::read_string>},
        {"createdBy", required, &assign<&I::created_by, jr::read_string>},
        {"updatedAt", required, &assign<&I::updated_at, jr::read_string>},
        {"updatedBy", required, &assign<&I::updated_by, jr::read_string>},
    }};
    return read_record(node, "Initiative", fields);
}

Read<InitiativePage> initiative_page(const Node& node) {
    // The page lists summaries, not full initiatives, so its items have no description and the
    // reader does not ask for one.
    return page_of<InitiativeSummary, read_initiative_summary>(node, "InitiativePage");
}
// ---- Problems ----

Read<Problem> problem(const Node& node) {
    using P = Problem;
    // Four keys are required: `type`, `title`, `status` and `correlationId`. An error body without
    // a correlation id is therefore no problem document here, and the refusal built from it
    // carries the HTTP status without code or detail.
    static const std::array<Field<P>, 12> fields{{
        {"type", required, &assign<&P::type, jr::read_string>},
        {"title", required, &assign<&P::title, jr::read_string>},
        {"status", required, &assign<&P::status, jr::read_i64>},
        {"detail", optional, &assign<&P::detail, jr::read_string>},
        {"instance", optional, &assign<&P::instance, jr::read_string>},
        {"correlationId", required, &assign<&P::correlation_id, jr::read_string>},
        {"specificationId", optional, &assign<&P::specification_id, jr::read_string>},
        {"fields", optional, &assign<&P::fields, jr::read_strings>},
        {"tokenId", optional, &assign<&P::token_id, jr::read_string>},
        {"initiativeId", optional, &assign<&P::initiative_id, jr::read_string>},
        {"differingMembers", optional, &assign<&P::differing_members, jr::read_strings>},
        {"currentEdition", optional, &assign<&P::current_edition, jr::read_i64>},
    }};
    return read_record(node, "Problem", fields);
}

}  // namespace

// Any value other than `created` is named "existing", so a new enumerator would need its own case
// here.
std::string_view publish_outcome_name(PublishOutcome outcome) {
    return outcome == PublishOutcome::created ? "created" : "existing";
}

std::string Problem::code() const {
    // The code is what follows the last '/' or '#': "/problems/conflict" and "/problems#conflict"
    // both give "conflict". A type with neither, such as "about:blank", is returned whole, and one
    // that ends in '/' gives an empty code.
    const auto cut = type.find_last_of("/#");
    return cut == std::string::npos ? type : type.substr(cut + 1);
}

// This and the readers below differ only in record type and node reader; limits and error kinds
// come from `read_body`, so a change there reaches them all.
Result<Specification> read_specification(std::string_view body) {
    return read_body<Specification>(body, "an answer", specification);
}
Result<SpecificationPage> read_specification_page(std::string_view body) {
    return read_body<SpecificationPage>(body, "an answer", specification_page);
}
Result<Task> read_task(std::string_view body) { return read_body<Task>(body, "an answer", task); }
Result<TaskPage> read_task_page(std::string_view body) {
    return read_body<TaskPage>(body, "an answer", task_page);
}
Result<Run> read_run(std::string_view body) { return read_body<Run>(body, "an answer", run); }
Result<RunPage> read_run_page(std::string_view body) {
    return read_body<RunPage>(body, "an answer", run_page);
}
// A single summary that cannot be read fails the whole page, since the list is one value of the
// page record.
Result<VersionSummaryPage> read_version_summary_page(std::string_view body) {
    return read_body<VersionSummaryPage>(body, "an answer", version_summary_page);
}
Result<VersionReference> read_version_reference(std::string_view body) {
    return read_body<VersionReference>(body, "an answer", version_reference);
}
Result<IssuedToken> read_issued_token(std::string_view body) {
    return read_body<IssuedToken>(body, "an answer", issued_token);
}
Result<Principal> read_principal(std::string_view body) {
    return read_body<Principal>(body, "an answer", principal);
}
Result<Initiative> read_initiative(std::string_view body) {
    return read_body<Initiative>(body, "an answer", initiative);
}
Result<InitiativePage> read_initiative_page(std::string_view body) {
    return read_body<InitiativePage>(body, "an answer", initiative_page);
}

// The reason for a failure is dropped on purpose of use: callers ask only whether the body is a
// problem document, and an empty or non-JSON body simply answers no.
std::optional<Problem> read_problem(std::string_view body) {
    auto read = read_body<Problem>(body, "an answer", problem);
    if (!read) return std::nullopt;
    return std::move(*read);
}

// For a reference nested in a document that is already parsed; the encoding, size and depth checks
// of `read_body` are not repeated here.
Read<VersionReference> read_version_reference(const Node& node) { return version_reference(node); }

// Works on a parsed node and has external linkage, so it serves `initiative_page` in this
// namespace as well as readers of other documents.
Read<InitiativeSummary> read_initiative_summary(const Node& node) {
    using I = InitiativeSummary;
    // `priority` and `project` are the only optional keys; the creation and update stamps are read
    // as text and not checked as dates.
    static const std::array<Field<I>, 11> fields{{
        {"id", required, &assign<&I::id, jr::read_string>},
        {"title", required, &assign<&I::title, jr::read_string>},
        {"state", required, &assign<&I::state, jr::read_string>},
        {"priority", optional, &assign<&I::priority, jr::read_string>},
        {"project", optional, &assign<&I::project, jr::read_string>},
        {"archived", required, &assign<&I::archived, jr::read_bool>},
        {"edition", required, &assign<&I::edition, jr::read_i64>},
        {"createdAt", required, &assign<&I::created_at, jr::read_string>},
        {"createdBy", required, &assign<&I::created_by, jr::read_string>},
        {"updatedAt", required, &assign<&I::updated_at, jr::read_string>},
        {"updatedBy", required, &assign<&I::updated_by, jr::read_string>},
    }};
    return read_record(node, "InitiativeSummary", fields);
}

// Reads a bare array of summaries, with no page object around it and so no cursor.
Read<std::vector<InitiativeSummary>> read_initiative_summaries(const Node& node) {
    return jr::read_list<InitiativeSummary>(node,
                                            [](const Node& item) { return read_initiative_summary(item); });
}

}  // namespace tarnwick::stellwort
