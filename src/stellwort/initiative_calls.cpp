/*
 * Builds one request per initiative call and sorts the outcome into answered, refused or failed.
 * Each public function supplies the path, the body and the reader for its record, and answer_of
 * sends the request and does the sorting. Nothing is kept between calls, so the caller carries the
 * cursor and the edition from one to the next.
 */
#include "stellwort/initiative_calls.h"

namespace tarnwick::stellwort {
namespace {

// The reader runs only on a 2xx body. A refusal can therefore carry status 200 when that body did
// not read, so callers must go by the variant's type and not by the status.
template <class R>
InitiativeAnswer<R> answer_of(const StellwortTransport& transport, const StellwortRequest& request,
                              Result<R> (*read)(std::string_view)) {
    auto answer = transport.send(request);
    if (!answer) return InitiativeFailed{answer.error().message()};
    if (answer->status < 200 || answer->status > 299)
        return InitiativeRefused{answer->status, read_problem(answer->body)};
    auto record = read(answer->body);
    if (!record) return InitiativeRefused{answer->status, std::nullopt};
    return InitiativeAnswered<R>{std::move(*record), answer->status};
}

// Only the id is encoded; rest is added as it stands, so its slash survives: "a/b" with "/archive"
// gives "/initiatives/a%2Fb/archive".
std::string one_initiative(std::string_view id, std::string_view rest = {}) {
    return fill_path_param("/initiatives/{initiativeId}", "initiativeId", id) + std::string(rest);
}

}  // namespace

InitiativeAnswer<InitiativePage> list_initiatives_page(const StellwortTransport& transport,
                                                       const std::optional<std::string>& cursor) {
    std::string path = "/initiatives?includeArchived=false&limit=" + std::to_string(kInitiativePageSize);
    // No cursor asks for the first page. It is encoded because a "&" or "=" inside it would break
    // the query apart.
    if (cursor) path += "&cursor=" + percent_encode(*cursor);
    // The braces fill the request by position: path, idempotency key, body, method.
    return answer_of<InitiativePage>(transport, {std::move(path), std::nullopt, std::nullopt, "GET"},
                                     &read_initiative_page);
}

InitiativeAnswer<Initiative> get_initiative(const StellwortTransport& transport, std::string_view id) {
    return answer_of<Initiative>(transport, {one_initiative(id), std::nullopt, std::nullopt, "GET"},
                                 &read_initiative);
}

InitiativeAnswer<Initiative> create_initiative(const StellwortTransport& transport,
                                               const InitiativeCreateRequest& initiative) {
    return answer_of<Initiative>(
        transport, {"/initiatives", std::nullopt, write_request_body(initiative), "POST"}, &read_initiative);
}

InitiativeAnswer<Initiative> update_initiative(const StellwortTransport& transport, std::string_view id,
                                               const InitiativeUpdateRequest& change) {
    // Title, description and state are written even when empty, so the caller has to fill in all
    // of them.
    return answer_of<Initiative>(
        transport, {one_initiative(id), std::nullopt, write_request_body(change), "PUT"}, &read_initiative);
}

InitiativeAnswer<Initiative> archive_initiative(const StellwortTransport& transport, std::string_view id,
                                                std::int64_t edition) {
    return answer_of<Initiative>(transport,
                                 {one_initiative(id, "/archive"), std::nullopt,
                                  write_request_body(InitiativeArchiveRequest{edition}), "POST"},
                                 &read_initiative);
}

}  // namespace tarnwick::stellwort
