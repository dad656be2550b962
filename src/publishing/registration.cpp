/*
 * Brings one specification document and its past onto the server, using the server's own list of
 * versions to decide what is missing. The record at the document's path is looked up or created,
 * the commits already held are read, and git's history is walked to publish the rest. A run cut
 * short can therefore be repeated: what it registered is skipped next time. Failures that concern
 * only this document leave the stop flag unset, while those that later documents would meet too
 * set it.
 */
#include "publishing/registration.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/shared_ops.h"
#include "git/runner.h"
#include "publishing/projection.h"
#include "stellwort/records.h"

namespace tarnwick::publishing {
namespace {

using stellwort::StellwortRequest;

DocumentStepResult failed(std::string detail, bool stop) { return {std::move(detail), stop, "failed"}; }

// The server itself is failing: later documents would meet the same.
bool stops_the_walk(std::uint16_t status) { return status == 401 || status == 403 || status >= 500; }

}  // namespace

// Prefers the problem code in the body; a body that does not read as a problem leaves the status
// alone.
ServerFailure read_server_failure(std::uint16_t status, std::string_view body) {
    auto problem = stellwort::read_problem(body);
    if (!problem) return {status};
    return {ServerFailure::Problem{problem->code(), status}};
}

std::string describe_server_failure(const ServerFailure& failure) {
    if (const auto* text = std::get_if<std::string>(&failure.cause)) return *text;
    if (const auto* status = std::get_if<std::uint16_t>(&failure.cause))
        return "the server answered " + std::to_string(*status);
    const auto& problem = std::get<ServerFailure::Problem>(failure.cause);
    return "the server answered " + std::to_string(problem.status) + ": " + problem.code;
}

std::string app_error_text(const AppError& error) { return error.message(); }

// The map's key order gives the ascending result: B, A, B, A yields A, B.
std::vector<std::string> repeated_criteria(std::span<const stellwort::Criterion> criteria) {
    std::map<std::string, int> seen;
    for (const auto& criterion : criteria) ++seen[criterion.id];
    std::vector<std::string> out;
    for (const auto& [id, count] : seen)
        if (count > 1) out.push_back(id);
    return out;
}

DocumentStepResult register_specification_with_history(const fs::path& folder, std::string_view revision,
                                                       std::string_view path,
                                                       const stellwort::StellwortTransport& client,
                                                       const SpecificationHome& home) {
    const std::string id = candidate_spec_id(path);
    // Checked before any request, and without stopping, since the fault lies in this path alone.
    if (id.size() < 5 || !id.starts_with("SPEC-"))
        return failed("this path is not a specification of the corpus", false);

    // Archived records are asked for so that one at this path is reported as archived below,
    // instead of being taken for absent and followed by a creation.
    const std::vector<std::pair<std::string, std::string>> query{
        {"repository", home.repository}, {"path", std::string(path)}, {"includeArchived", "true"}};
    auto listed = client.send(StellwortRequest{.path = stellwort::append_query("/specifications", query)});
    if (!listed) return failed(listed.error().message(), true);
    // Any status but 200 stops here, even a 404: without the list there is no telling whether to
    // create.
    if (listed->status != 200)
        return failed(describe_server_failure(read_server_failure(listed->status, listed->body)), true);
    auto page = stellwort::read_specification_page(listed->body);
    if (!page) return failed("the list of specifications did not parse: " + page.error().message(), true);

    std::optional<stellwort::Specification> specification;
    std::string status_word;
    // The answer is matched again on both repository and path, so a record that merely resembles
    // the request is not taken for this document.
    const auto found = std::ranges::find_if(page->items, [&](const stellwort::Specification& item) {
        return item.repository == home.repository && item.path == path;
    });
    if (found != page->items.end()) {
        if (found->archived) return failed("archived", false);
        // A found record is never altered, only compared. A missing domain counts as an empty one.
        // With another title and domain the detail reads "specification-conflict (title, domain)".
        std::vector<std::string> differing;
        if (found->title != id) differing.emplace_back("title");
        if (found->domain.value_or("") != home.domain) differing.emplace_back("domain");
        if (found->kind != "SPECIFICATION") differing.emplace_back("kind");
        if (!differing.empty())
            return failed("specification-conflict (" + app::joined(differing, ", ") + ")", false);
        specification = *found;
        status_word = "already on the server";
    } else {
        // Sends the same id, domain and kind that the comparison above expects, so a later run
        // accepts the record created here.
        const auto body = stellwort::write_request_body(stellwort::SpecificationCreateRequest{
            id, std::nullopt, home.domain, home.repository, std::string(path), "SPECIFICATION"});
        auto created =
            client.send(StellwortRequest{.path = "/specifications", .body = body, .method = "POST"});
        if (!created) return failed(created.error().message(), true);
        if (created->status == 200 || created->status == 201) {
            auto record = stellwort::read_specification(created->body);
            if (!record)
                return failed("the created specification did not parse: " + record.error().message(), true);
            specification = std::move(*record);
            status_word = "created";
        } else {
            const auto failure = read_server_failure(created->status, created->body);
            // A 503 stops the caller's walk; a 409 with a problem code fails this document alone,
            // with the code as its detail.
            if (stops_the_walk(created->status)) return failed(describe_server_failure(failure), true);
            if (const auto* problem = std::get_if<ServerFailure::Problem>(&failure.cause))
                return failed(problem->code, false);
            return failed(describe_server_failure(failure), false);
        }
    }

    auto known = stellwort::list_version_commits(client, specification->id);
    if (!known) return failed(app_error_text(known.error()), true);
    // Compared as whole strings with the full hashes that %H prints below.
    const std::set<std::string> held(known->begin(), known->end());

    // Following first parents, work merged from a side branch counts once, as the merge commit.
    // --reverse gives the oldest first, the order in which versions are published.
    // --end-of-options keeps the revision from being read as a flag, and "--" sets the path apart
    // from it.
    auto history = git::run_git_args(folder,
                                     {"log", "--first-parent", "--reverse", "--format=%H", "--end-of-options",
                                      std::string(revision), "--", std::string(path)},
                                     "reading the history of the specification");
    if (!history) return failed(app_error_text(history.error()), true);

    BlobReader reader(folder);
    std::size_t registered = 0;
    std::vector<std::string> failures;
    // A view into the log's output, which must outlive the loop.
    std::string_view rest = *history;
    constexpr std::string_view space = " \t\r\n\v\f";
    while (true) {
        const auto start = rest.find_first_not_of(space);
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        // The last hash may have no whitespace after it; find_first_of then gives npos and substr
        // takes all that is left.
        const std::string commit(rest.substr(0, rest.find_first_of(space)));
        rest.remove_prefix(commit.size());
        if (held.contains(commit)) continue;
        auto projected = read_specification_at_commit(reader, commit, path);
        // A commit whose document cannot be projected is passed over and counts neither as
        // registered nor as failed. The log also names commits that delete the path, which have no
        // document to publish.
        if (!projected) continue;
        auto published = stellwort::publish_version(
            client, specification->id,
            stellwort::VersionPublishRequest{commit, projected->hash, projected->criteria});
        if (published) {
            ++registered;
            continue;
        }
        const auto refusal = stellwort::server_refusal(published.error());
        // No refusal means that the server gave no answer to judge by, so the walk stops as it
        // does for 401, 403 and 5xx. Versions published before this point stay on the server.
        if (!refusal || stops_the_walk(refusal->status))
            return failed(app_error_text(published.error()), true);
        // Other refusals are collected and the next commit is still tried.
        if (!refusal->code) {
            failures.push_back(app_error_text(published.error()));
        } else if (*refusal->code == "duplicate-criterion") {
            // Names the repeated identifiers when the document shows them, as in
            // "duplicate-criterion: A, B".
            const auto repeated = repeated_criteria(projected->criteria);
            failures.push_back(repeated.empty() ? *refusal->code
                                                : *refusal->code + ": " + app::joined(repeated, ", "));
        } else {
            failures.push_back(*refusal->code);
        }
    }
    // One refused version makes the document fail, even if others were registered. Only the oldest
    // failure is quoted, with the total: "duplicate-criterion: A (3 in all)".
    if (!failures.empty())
        return failed(failures.front() + " (" + std::to_string(failures.size()) + " in all)", false);
    if (registered > 0)
        return {status_word + ", " + std::to_string(registered) + " versions registered", false, "ok"};
    return {status_word + ", nothing to register", false, "ok"};
}

}  // namespace tarnwick::publishing
