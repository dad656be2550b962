/*
 * Carries requests to the coordination server over TLS and returns its answer or the reason none
 * came. The base URL must first pass https_origin, which yields host, port and path prefix;
 * exchange then sends one request and collects the answer. stellwort_get opens a connection for
 * its one call, whereas HttpsTransport keeps one per thread and reuses it. The same transport
 * failure becomes serverCallUnanswered in the first and an io_error in the second. The helpers at
 * the end build encoded paths and turn a worker call's status into success or an error.
 */
#include "stellwort/client.h"
#include "core/expected.h"
#include "stellwort/transport.h"

#include <cctype>
#include <charconv>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <httplib.h>

#include "core/utf8.h"
#include "core/web_address.h"

namespace tarnwick::stellwort {

// Where an https base URL points (kept by the transports' connections, so not in the anonymous
// namespace).
struct HttpsOrigin {
    std::string host;
    int port = 443;
    // Set before each request path with nothing added between: "/api" and "/initiatives" give
    // "/api/initiatives".
    std::string path_prefix;
};

namespace {

// Why no answer came: the transport's own words.
struct TransportFailure {
    std::string text;
};

// https://host[:port][/prefix]; none for any other scheme, a user part, or no host.
std::optional<HttpsOrigin> https_origin(std::string_view url) {
    auto address = app::parse_web_address(url);
    if (!address || !address->https()) return std::nullopt;
    return HttpsOrigin{std::move(address->host), address->port, std::move(address->target)};
}

// Why a base URL gets no connection. A user part is named by the host it is for, never by its own
// text: the password it may hold stays out of every message.
std::string refusal_text(std::string_view url) {
    static constexpr std::string_view not_https = "connect: the address is not an https address";
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(not_https);
    const std::string_view rest = url.substr(scheme + 3);
    const auto at = rest.substr(0, rest.find_first_of("/?#")).rfind('@');
    if (at == std::string_view::npos) return std::string(not_https);
    const auto address =
        app::parse_web_address(std::string(url.substr(0, scheme + 3)) + std::string(rest.substr(at + 1)));
    if (!address || !address->https()) return std::string(not_https);
    return "connect: the address of " + address->origin() + " must not carry user information";
}

// A header with any byte outside printable ASCII and tab counts as absent, so callers never get
// control characters or raw non-ASCII bytes from it.
std::optional<std::string> visible_header(const httplib::Response& response, const char* name) {
    if (!response.has_header(name)) return std::nullopt;
    std::string value = response.get_header_value(name);
    for (const unsigned char c : value)
        if ((c < 32 || c > 126) && c != '\t') return std::nullopt;
    return value;
}

// Lateness is looked at before the error code: when the body receiver stops a late exchange,
// httplib reports it as cancelled, which would hide the real reason.
std::string transport_text(httplib::Error error, bool out_of_time) {
    if (out_of_time || error == httplib::Error::ConnectionTimeout) return "timed out";
    switch (error) {
        case httplib::Error::SSLConnection:
            return "tls: the secure connection could not be made";
        case httplib::Error::SSLLoadingCerts:
            return "tls: the certificate roots could not be loaded";
        case httplib::Error::SSLServerVerification:
            return "tls: the server's certificate is not trusted";
        case httplib::Error::Connection:
            return "connect: the connection could not be made";
        default:
            return "connect: " + httplib::to_string(error);
    }
}

void configure(httplib::SSLClient& http, std::chrono::milliseconds limit, bool keep_alive) {
    http.enable_server_certificate_verification(true);
    http.set_follow_location(false);
    // httplib sends the path as it stands; encoding is the work of percent_encode and of whoever
    // builds the path.
    http.set_url_encode(false);
    http.set_keep_alive(keep_alive);
    // A request's headers and body go out as two writes: with Nagle's delay the body would wait for
    // the server's delayed acknowledgement on every kept-alive POST.
    http.set_tcp_nodelay(true);
    // Each of these bounds a single wait, not their sum. A body that trickles in could outlast
    // them, so exchange also watches a deadline while it arrives.
    http.set_connection_timeout(limit);
    http.set_read_timeout(limit);
    http.set_write_timeout(limit);
}

// One exchange on `http`, bounded by the client's limit as a whole; every status is an answer.
Expected<StellwortHeadedAnswer, TransportFailure> exchange(httplib::SSLClient& http,
                                                           const HttpsOrigin& origin,
                                                           const StellwortClient& client,
                                                           std::string_view method, std::string_view path,
                                                           const std::optional<std::string>& idempotency_key,
                                                           const std::optional<std::string>& body) {
    const auto deadline = std::chrono::steady_clock::now() + client.limit;
    httplib::Request request;
    request.method = std::string(method);
    request.path = origin.path_prefix + std::string(path);
    if (!client.token.empty()) request.headers.emplace("Authorization", "Bearer " + client.token);
    if (idempotency_key) request.headers.emplace("Idempotency-Key", *idempotency_key);
    // A GET goes out without a body or content type even if the caller passed a body.
    if (method != "GET" && body) {
        request.headers.emplace("Content-Type", "application/json");
        request.body = *body;
    }
    StellwortHeadedAnswer answer;
    bool too_long = false, out_of_time = false;
    // httplib calls this for each piece of the body; returning false ends the exchange, which then
    // fails in send below.
    request.content_receiver = [&](const char* data, std::size_t size, std::uint64_t, std::uint64_t) {
        if (std::chrono::steady_clock::now() > deadline) {
            out_of_time = true;
            return false;
        }
        // An oversized body is dropped but still read to its end, so status and headers reach the
        // caller and a kept-alive connection is left ready for the next request. Exactly 10485760
        // bytes are kept; one more empties the body. The size is tested before appending, so the
        // buffer never holds more than the limit.
        if (!too_long && answer.body.size() + size > kMaxBodyBytes) {
            too_long = true;
            answer.body.clear();
            answer.body.shrink_to_fit();
        }
        if (!too_long) answer.body.append(data, size);
        return true;
    };
    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    if (!http.send(request, response, error)) {
        // The clock is read again because the receiver does not run when no body arrives. With a
        // limit of 30 seconds, a silent server ends in a read error after a wait that began later
        // than the deadline was set, and this makes it "timed out".
        const bool late = out_of_time || std::chrono::steady_clock::now() >= deadline;
        return std::unexpected(TransportFailure{transport_text(error, late)});
    }
    answer.status = static_cast<std::uint16_t>(response.status);
    answer.retry_after = visible_header(response, "Retry-After");
    answer.correlation_id = visible_header(response, "X-Correlation-Id");
    if (too_long || !app::is_valid_utf8(answer.body)) answer.body.clear();
    return answer;
}

}  // namespace

StellwortClient stellwort_client_new(std::string_view base_url, std::string_view token) {
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    return StellwortClient{std::string(base_url), std::string(token)};
}

// Uses the same parse as the calls themselves, so an address accepted here is not refused by
// stellwort_get.
bool is_token_safe_url(std::string_view base_url) { return https_origin(base_url).has_value(); }

Result<StellwortHeadedAnswer> stellwort_get(const StellwortClient& client, std::string_view path) {
    const auto origin = https_origin(client.base_url);
    if (!origin) return std::unexpected(errors::server_call_unanswered(refusal_text(client.base_url)));
    // This connection lives for the one call and is closed on return, hence no keep-alive.
    httplib::SSLClient http(origin->host, origin->port);
    configure(http, client.limit, false);
    auto answer = exchange(http, *origin, client, "GET", path, std::nullopt, std::nullopt);
    if (!answer) return std::unexpected(errors::server_call_unanswered(std::move(answer).error().text));
    return std::move(*answer);
}

// ---- The transports ----

struct HttpsTransport::Connections {
    // origin and refusal are set in the constructor and only read afterwards, so they need no
    // lock; the mutex guards the map alone.
    std::optional<HttpsOrigin> origin;
    std::string refusal;  // without an origin: why nothing is sent
    std::mutex mutex;
    // One connection per thread lets calls from different threads run side by side. Entries stay
    // until the transport is destroyed; a new thread that is given an ended thread's id takes over
    // its connection.
    std::unordered_map<std::thread::id, std::unique_ptr<httplib::SSLClient>> open;

    // Needs an origin, so callers test for one first. The lock covers the lookup but not the
    // exchange; the returned reference stays valid because the map holds pointers, which may move
    // while the client they point to does not. The limit takes effect only when the connection is
    // created.
    httplib::SSLClient& for_this_thread(std::chrono::milliseconds limit) {
        std::lock_guard guard(mutex);
        auto& slot = open[std::this_thread::get_id()];
        if (!slot) {
            slot = std::make_unique<httplib::SSLClient>(origin->host, origin->port);
            configure(*slot, limit, true);
        }
        return *slot;
    }
};

// Nothing connects here. An unusable address does not fail construction; its refusal text is kept
// and returned by every later call.
HttpsTransport::HttpsTransport(StellwortClient client)
    : client_(std::move(client)), connections_(std::make_unique<Connections>()) {
    connections_->origin = https_origin(client_.base_url);
    if (!connections_->origin) connections_->refusal = refusal_text(client_.base_url);
}

// Defined below Connections because destroying it needs the complete type.
HttpsTransport::~HttpsTransport() = default;

namespace {

Result<StellwortHeadedAnswer> sent(Expected<StellwortHeadedAnswer, TransportFailure> answer) {
    if (!answer) return std::unexpected(errors::io_error(answer.error().text));
    return std::move(*answer);
}

// Retry-After and the correlation id are lost here; get_with_headers leaves this step out to keep
// them.
StellwortAnswer plain(StellwortHeadedAnswer answer) { return {answer.status, std::move(answer.body)}; }

}  // namespace

Result<StellwortAnswer> HttpsTransport::send(const StellwortRequest& request) const {
    if (!connections_->origin) return std::unexpected(errors::io_error(connections_->refusal));
    // Every method but GET and PUT goes out as POST.
    const std::string_view method =
        request.method == "GET" || request.method == "PUT" ? std::string_view(request.method) : "POST";
    auto answer = sent(exchange(connections_->for_this_thread(client_.limit), *connections_->origin, client_,
                                method, request.path, request.idempotency_key, request.body));
    if (!answer) return std::unexpected(answer.error());
    return plain(std::move(*answer));
}

// Goes out as GET whatever request.method says, and the request's body and idempotency key are
// ignored.
Result<StellwortHeadedAnswer> HttpsTransport::get_with_headers(const StellwortRequest& request) const {
    if (!connections_->origin) return std::unexpected(errors::io_error(connections_->refusal));
    return sent(exchange(connections_->for_this_thread(client_.limit), *connections_->origin, client_, "GET",
                         request.path, std::nullopt, std::nullopt));
}

// Differs from send in that it never issues a GET: a request marked "GET" goes out as POST.
Result<StellwortAnswer> HttpsTransport::send_write(const StellwortRequest& request) const {
    if (!connections_->origin) return std::unexpected(errors::io_error(connections_->refusal));
    const std::string_view method = request.method == "PUT" ? "PUT" : "POST";
    auto answer = sent(exchange(connections_->for_this_thread(client_.limit), *connections_->origin, client_,
                                method, request.path, request.idempotency_key, request.body));
    if (!answer) return std::unexpected(answer.error());
    return plain(std::move(*answer));
}

// ---- Paths and statuses ----

std::string percent_encode(std::string_view text, bool space_as_plus) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The bytes are taken as unsigned: a negative char would be undefined for isalnum and give a
    // negative index into hex.
    for (const unsigned char c : text) {
        // isalnum depends on the locale and may accept bytes above 0x7F; the second test keeps
        // those encoded.
        if (std::isalnum(c) && c < 0x80) {
            out += static_cast<char>(c);
        } else if (c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ' && space_as_plus) {
            // A literal "+" in the text always becomes %2B, so it cannot be mistaken for a space.
            out += '+';
        } else {
            out += '%';
            // The high four bits come first: byte 0xC3 gives index 12, then 3, so "%C3". A "/"
            // becomes %2F and cannot start a new path segment.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Replaces every {name} in the template with the encoded value: "/initiatives/{initiativeId}" and
// "a/b" give "/initiatives/a%2Fb". A template without the mark comes back unchanged.
std::string fill_path_param(std::string_view path_template, std::string_view name, std::string_view value) {
    const std::string mark = "{" + std::string(name) + "}";
    const std::string encoded = percent_encode(value);
    std::string out;
    std::size_t at = 0;
    // The search goes on behind the mark in the template, so inserted text is never searched.
    for (std::size_t found; (found = path_template.find(mark, at)) != std::string_view::npos;
         at = found + mark.size())
        out.append(path_template.substr(at, found - at)).append(encoded);
    out.append(path_template.substr(at));
    return out;
}

// Only values are encoded; names are written as given. The first pair brings the "?", so the path
// must not have a query yet: "/x" with limit=5 and q=a&b gives "/x?limit=5&q=a%26b". Without pairs
// the path is unchanged.
std::string append_query(std::string_view path, std::span<const std::pair<std::string, std::string>> pairs) {
    std::string out(path);
    for (std::size_t i = 0; i < pairs.size(); ++i)
        out.append(i == 0 ? "?" : "&")
            .append(pairs[i].first)
            .append("=")
            .append(percent_encode(pairs[i].second));
    return out;
}

Result<void> check_worker_status(std::uint16_t status, std::span<const std::uint16_t> accepted) {
    // The accepted list goes first, so a caller that lists 409 gets success for it. A status that
    // is not listed is an error even when it is 2xx: an unlisted 200 ends in the default case.
    for (auto ok : accepted)
        if (ok == status) return {};
    switch (status) {
        case 401:
            return std::unexpected(errors::io_error("the worker credential is not one the server accepts"));
        case 403:
            return std::unexpected(
                errors::io_error("this worker asked for something outside its scope, which is a defect "
                                 "of this adapter and not of the credential"));
        case 409:
            return std::unexpected(
                errors::io_error("the server refused: the lease or the idempotency key is in conflict"));
        case 503:
            return std::unexpected(errors::io_error("the server cannot serve right now"));
        default:
            return std::unexpected(errors::io_error("the server answered " + std::to_string(status)));
    }
}

}  // namespace tarnwick::stellwort
