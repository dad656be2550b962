// The coordination server's HTTP client: a base URL, the client token as a Bearer credential, and
// one exchange per request, bounded by 30 seconds. Answers of every status come back as answers.
//
// The token is only ever sent over TLS, to the base URL's own host: a plain-http base URL is refused
// before anything is sent, and a redirect is never followed (a 3xx comes back as the answer).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tarnwick::stellwort {

inline constexpr std::chrono::seconds kExchangeLimit{30};
inline constexpr std::size_t kMaxBodyBytes = 10u << 20;

struct StellwortClient {
    std::string base_url;  // without trailing "/"
    std::string token;
    std::chrono::milliseconds limit = kExchangeLimit;
};

// Every trailing "/" of the base URL removed; the token kept as given.
StellwortClient stellwort_client_new(std::string_view base_url, std::string_view token);

struct StellwortHeadedAnswer {
    std::uint16_t status = 0;
    std::string body;  // empty when it is not UTF-8 or longer than 10 MiB
    std::optional<std::string> retry_after;
    std::optional<std::string> correlation_id;
};

// Whether the base URL is one the token may be sent to: https with a host.
bool is_token_safe_url(std::string_view base_url);

// GET of base URL + path (which may end in a query) with "Authorization: Bearer <token>"; a client
// with an empty token sends no credential (the published contract is read so). When no answer came,
// serverCallUnanswered with the transport's own words ("timed out", "tls: ...", "connect: ...").
Result<StellwortHeadedAnswer> stellwort_get(const StellwortClient& client, std::string_view path);

}  // namespace tarnwick::stellwort
