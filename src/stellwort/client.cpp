#include "stellwort/client.h"

#include <charconv>

#include <httplib.h>

#include "core/utf8.h"

namespace tarnwick::stellwort {

namespace {

struct Origin {
    std::string host;
    int port = 443;
    std::string path_prefix;
};

// https://host[:port][/prefix]; none for any other scheme, a user part, or no host.
std::optional<Origin> https_origin(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size()) return std::nullopt;
    for (std::size_t k = 0; k < scheme.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(url[k])) != scheme[k]) return std::nullopt;
    url.remove_prefix(scheme.size());
    const auto slash = url.find_first_of("/?#");
    const std::string_view authority = url.substr(0, slash);
    Origin origin;
    if (slash != std::string_view::npos) {
        if (url[slash] != '/') return std::nullopt;
        origin.path_prefix = std::string(url.substr(slash));
    }
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view host = authority, port;
    if (authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    origin.host = std::string(host);
    if (!port.empty()) {
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), origin.port);
        if (ec != std::errc{} || end != port.data() + port.size() || origin.port < 1 || origin.port > 65535)
            return std::nullopt;
    }
    return origin;
}

std::optional<std::string> visible_header(const httplib::Response& response, const char* name) {
    if (!response.has_header(name)) return std::nullopt;
    std::string value = response.get_header_value(name);
    for (const unsigned char c : value)
        if ((c < 32 || c > 126) && c != '\t') return std::nullopt;
    return value;
}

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

}  // namespace

StellwortClient stellwort_client_new(std::string_view base_url, std::string_view token) {
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    return StellwortClient{std::string(base_url), std::string(token)};
}

bool is_token_safe_url(std::string_view base_url) { return https_origin(base_url).has_value(); }

std::expected<StellwortHeadedAnswer, TransportFailure> stellwort_get(const StellwortClient& client,
                                                                     std::string_view path) {
    const auto origin = https_origin(client.base_url);
    if (!origin) return std::unexpected(TransportFailure{"connect: the address is not an https address"});
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + client.limit;

    httplib::SSLClient http(origin->host, origin->port);
    http.enable_server_certificate_verification(true);
    http.set_follow_location(false);
    http.set_url_encode(false);
    http.set_keep_alive(false);
    http.set_connection_timeout(client.limit);
    http.set_read_timeout(client.limit);
    http.set_write_timeout(client.limit);

    StellwortHeadedAnswer answer;
    bool too_long = false, out_of_time = false;
    httplib::Headers headers;
    if (!client.token.empty()) headers.emplace("Authorization", "Bearer " + client.token);
    auto result =
        http.Get(origin->path_prefix + std::string(path), headers, [&](const char* data, std::size_t size) {
            if (std::chrono::steady_clock::now() > deadline) {
                out_of_time = true;
                return false;
            }
            if (!too_long && answer.body.size() + size > kMaxBodyBytes) {
                too_long = true;
                answer.body.clear();
                answer.body.shrink_to_fit();
            }
            if (!too_long) answer.body.append(data, size);
            return true;
        });
    if (!result) {
        const bool late = out_of_time || std::chrono::steady_clock::now() >= deadline;
        return std::unexpected(TransportFailure{transport_text(result.error(), late)});
    }
    answer.status = static_cast<std::uint16_t>(result->status);
    answer.retry_after = visible_header(*result, "Retry-After");
    answer.correlation_id = visible_header(*result, "X-Correlation-Id");
    if (too_long || !app::is_valid_utf8(answer.body)) answer.body.clear();
    return answer;
}

}  // namespace tarnwick::stellwort
