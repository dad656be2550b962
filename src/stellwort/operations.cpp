/*
 * Puts requests to the coordination server through a transport the caller lends and turns status
 * and body into typed results. The usual path is that `request` builds the message, the transport
 * sends it, the status is judged, and only then is a body read where its content matters. Failures
 * take two forms: errors from `failed` and `refused`, the second of which `server_refusal` can
 * take apart again, and plain `io_error` texts whose status survives only in the wording. No state
 * is kept between calls, so the functions need no order among themselves.
 */
#include "stellwort/operations.h"

#include <charconv>
#include <set>

#include "core/json_limits.h"
#include "stellwort/client.h"
#include "stellwort/records.h"

namespace tarnwick::stellwort {
namespace {

StellwortRequest request(std::string_view method, std::string path,
                         std::optional<std::string> body = std::nullopt) {
    return StellwortRequest{std::move(path), std::nullopt, std::move(body), std::string(method)};
}

AppError failed(std::string text) { return errors::server_call_unanswered(std::move(text)); }
// The body decides the kind of error: with a readable problem document the refusal carries a code,
// otherwise only the status. The detail passes along in both cases and may be absent.
AppError refused(std::uint16_t status, std::string_view body) {
    auto problem = problem_summary(status, body);
    if (problem.code)
        return errors::server_call_refused_coded(status, std::move(*problem.code), std::move(problem.detail));
    return errors::server_call_refused(status, std::move(problem.detail));
}

}  // namespace

std::optional<ProblemSummary> server_refusal(const AppError& error) {
    // The kind is tested before the data is touched, because the lookups below rely on the members
    // these two kinds carry.
    if (error.kind() != ErrorKind::server_call_refused &&
        error.kind() != ErrorKind::server_call_refused_coded)
        return std::nullopt;
    const auto data = error.data();
    ProblemSummary problem;
    // `status` is indexed directly and so must be present, while `code` and `detail` are searched
    // for because a refusal may lack them. One that is present must hold a string, or `get`
    // throws.
    problem.status = data["status"].get<std::uint16_t>();
    if (auto code = data.find("code"); code != data.end()) problem.code = code->get<std::string>();
    if (auto detail = data.find("detail"); detail != data.end()) problem.detail = detail->get<std::string>();
    return problem;
}

// The caller passes a path already filled in; `path_template` is not consulted here. Transport
// errors go through unchanged, and wrong statuses become `io_error`, so `server_refusal` finds
// nothing in them.
Result<std::string> call_operation(const StellwortTransport& transport, const OperationDescriptor& operation,
                                   std::string_view path, const std::optional<std::string>& body,
                                   std::uint16_t expected) {
    auto answer = transport.send(request(operation.method, std::string(path), body));
    if (!answer) return std::unexpected(answer.error());
    // The match is exact and comes before the switch: a 200 where 201 was expected ends in the
    // default case as "the server answered 200 to 'startRun'".
    if (answer->status == expected) return std::move(answer->body);
    const std::string id(operation.operation_id);
    switch (answer->status) {
        case 401:
            return std::unexpected(errors::io_error("the client credential is not one the server accepts"));
        case 403:
            return std::unexpected(
                errors::io_error("the client credential is recognised and '" + id +
                                 "' is outside its scope, which is a defect of this adapter and "
                                 "not of the credential"));
        case 409:
            return std::unexpected(errors::io_error("the server refused '" + id + "': it is in conflict"));
        default:
            return std::unexpected(errors::io_error("the server answered " + std::to_string(answer->status) +
                                                    " to '" + id + "'"));
    }
}

Result<WhoAmI> who_am_i(const StellwortTransport& transport) {
    auto answer = transport.send(request("GET", "/principal"));
    // Only the message of the transport's error is kept; its kind is replaced by the unanswered
    // one.
    if (!answer) return std::unexpected(failed(answer.error().message()));
    if (answer->status != 200) return std::unexpected(refused(answer->status, answer->body));
    auto principal = read_principal(answer->body);
    if (!principal)
        return std::unexpected(
            failed("the server's answer to who am I did not parse: " + principal.error().message()));
    return WhoAmI{std::move(principal->principal_id), std::move(principal->scope)};
}

// Asks the same question as `who_am_i`, but also judges the scope and reports through `io_error`,
// with a text of its own for a 401.
Result<std::string> client_principal_for_specifications(const StellwortTransport& transport) {
    auto answer = transport.send(request("GET", "/principal"));
    if (!answer) return std::unexpected(answer.error());
    if (answer->status == 200) {
        auto principal = read_principal(answer->body);
        if (!principal)
            return std::unexpected(errors::io_error("the server's answer to who am I did not parse: " +
                                                    principal.error().message()));
        if (principal->scope != "client")
            return std::unexpected(
                errors::io_error("the client token is of scope " + principal->scope +
                                 ": creating specifications needs a token of scope client"));
        return std::move(principal->principal_id);
    }
    if (answer->status == 401)
        return std::unexpected(errors::io_error("the server did not accept the client token (401)"));
    std::string text =
        "the server answered " + std::to_string(answer->status) + " when asked who the client token is";
    if (auto code = problem_code(answer->body)) text += ": " + *code;
    return std::unexpected(errors::io_error(text));
}

// A refusal by the server is an ordinary value here, with outcome `refused`; the error side is
// left for a request that got no answer.
Result<SpecificationCreation> create_specification(const StellwortTransport& transport,
                                                   std::string_view title, std::string_view path,
                                                   std::string_view repository, std::string_view domain) {
    const auto body = write_request_body(
        SpecificationCreateRequest{std::string(title), std::nullopt, std::string(domain),
                                   std::string(repository), std::string(path), "SPECIFICATION"});
    auto answer = transport.send(request("POST", "/specifications", body));
    if (!answer) return std::unexpected(answer.error());
    using Outcome = SpecificationCreation::Outcome;
    if (answer->status == 201) return SpecificationCreation{Outcome::created, {}, {}};
    if (answer->status == 200) return SpecificationCreation{Outcome::existing, {}, {}};
    // The decimal status goes in first as a fallback: a 409 without a problem document gives code
    // "409", and with one the problem's code replaces it.
    SpecificationCreation out{Outcome::refused, std::to_string(answer->status), {}};
    if (auto problem = read_problem(answer->body)) {
        out.code = problem->code();
        if (problem->fields) out.fields = std::move(*problem->fields);
    }
    return out;
}

// Commits come back in the order the server listed them, duplicates included. A failure on a later
// page discards what earlier pages gave, whereas a 404 returns what was gathered, which is an
// empty list on the first page.
Result<std::vector<std::string>> list_version_commits(const StellwortTransport& transport,
                                                      std::string_view specification_id) {
    std::vector<std::string> commits;
    std::optional<std::string> cursor;
    // A server that hands back a cursor it gave before would walk the same pages for ever.
    std::set<std::string> seen;
    // At 100 items asked per page the bound allows for 100,000 commits. Reaching it ends the walk
    // as a success with what was read so far.
    for (std::size_t page_count = 0; page_count < kVersionPagesAtMost; ++page_count) {
        std::string path = fill_path_param("/specifications/{specificationId}/versions", "specificationId",
                                           specification_id) +
                           "?limit=100";
        // Encoding keeps a cursor that contains '&' or '=' one single query value.
        if (cursor) path += "&cursor=" + percent_encode(*cursor);
        auto answer = transport.send(request("GET", std::move(path)));
        if (!answer) return std::unexpected(failed(answer.error().message()));
        if (answer->status == 404) return commits;
        if (answer->status != 200) return std::unexpected(refused(answer->status, answer->body));
        auto page = read_version_summary_page(answer->body);
        if (!page)
            return std::unexpected(failed("the version history did not parse: " + page.error().message()));
        // Items are taken before the cursor is examined, so the page that ends the walk still
        // counts.
        for (auto& item : page->items) commits.push_back(std::move(item.reference.commit));
        // Covers the last page and a cursor that repeats at once; longer cycles are left to
        // `seen`. With answers A, B, A the third page finds `seen` holding A and B, and the walk
        // stops after three requests.
        if (!page->next_cursor || page->next_cursor == cursor) return commits;
        if (cursor) seen.insert(*cursor);
        if (seen.contains(*page->next_cursor)) return commits;
        cursor = std::move(page->next_cursor);
    }
    return commits;
}

Result<void> publish_version(const StellwortTransport& transport, std::string_view specification_id,
                             const VersionPublishRequest& version) {
    auto answer = transport.send(request(
        "POST",
        fill_path_param("/specifications/{specificationId}/versions", "specificationId", specification_id),
        write_request_body(version)));
    if (!answer) return std::unexpected(failed(answer.error().message()));
    // Both statuses count as success, and the caller cannot tell a new version from one the server
    // already had.
    if (answer->status == 200 || answer->status == 201) return {};
    return std::unexpected(refused(answer->status, answer->body));
}

// The digest is sent exactly as given; no hashing happens here.
Result<TokenRegistration> register_token(const StellwortTransport& transport, std::string_view scope,
                                         std::string_view principal_id, std::string_view token_sha256) {
    auto answer = transport.send(
        request("POST", "/tokens",
                write_request_body(TokenRegistrationRequest{std::string(scope), std::string(principal_id),
                                                            std::string(token_sha256)})));
    if (!answer) return std::unexpected(failed(answer.error().message()));
    if (answer->status != 200 && answer->status != 201)
        return std::unexpected(refused(answer->status, answer->body));
    auto token = read_issued_token(answer->body);
    if (!token)
        return std::unexpected(
            failed("the server's answer to the registration did not parse: " + token.error().message()));
    // Identifiers and scope are those the server answered with, not the arguments, and only a 201
    // sets `created`.
    return TokenRegistration{std::move(token->token_id), std::move(token->principal_id),
                             std::move(token->scope), answer->status == 201};
}

std::optional<std::uint64_t> retry_after_seconds(const std::optional<std::string>& header) {
    if (!header) return std::nullopt;
    std::string_view text = *header;
    constexpr std::string_view space = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(space) - first + 1);
    // `from_chars` takes no leading plus, so one is removed by hand. A second one, as in "++5",
    // then fails the digit check, and a lone "+" leaves an empty text.
    if (text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The digits are known to be good by now, so this catches overflow: 18446744073709551615 is
    // accepted and one more yields nothing.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// An answer that is not 200, or whose document breaks the contract, is still a value. Errors mean
// that there is no header-reading transport or that no answer came.
Result<OperationsStatusAnswer> fetch_operations_status(const ServerHandle& handle) {
    if (!handle.headers)
        return std::unexpected(
            failed("this client has no door that reads a header, so it cannot read the Estado de operación"));
    auto answer = handle.headers->get_with_headers(request("GET", "/operations/status"));
    if (!answer) return std::unexpected(failed(answer.error().message()));
    OperationsStatusAnswer out;
    out.status = answer->status;
    // Filled in for whatever status came, a 200 included.
    out.retry_after = retry_after_seconds(answer->retry_after);
    if (answer->status != 200) {
        out.code = problem_code(answer->body);
        return out;
    }
    auto document = app::parse_json_bounded<nlohmann::ordered_json>(
        answer->body, {.max_bytes = kMaxBodyBytes}, "the operations status");
    if (!document) {
        // Stands for any failure of the bounded parse, not only for malformed text.
        out.outside_contract = "not JSON";
        return out;
    }
    std::string path;
    auto checked = check_against_contract(operations_status_contract(), *document, path);
    if (auto* violation = std::get_if<ContractViolation>(&checked)) {
        out.outside_contract = violation->text();
        return out;
    }
    // This is the reduced copy, so members the contract does not list are gone.
    out.document = std::move(std::get<nlohmann::ordered_json>(checked));
    return out;
}

}  // namespace tarnwick::stellwort
