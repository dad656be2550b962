// One HTTP layer for every exchange with the coordination server: a request record an operation fills
// in, the transports that send it, the path builders and the worker's status rule. One request is one
// exchange: nothing here retries, waits or caches.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "stellwort/client.h"

namespace tarnwick::stellwort {

struct StellwortRequest {
    std::string path;  // from "/", filled and percent-encoded; may carry a query
    std::optional<std::string> idempotency_key;
    std::optional<std::string> body;  // JSON text
    std::string method = "GET";       // "GET", "PUT" or "POST"; any other goes out as POST
};

struct StellwortAnswer {
    std::uint16_t status = 0;
    std::string body;  // empty when it is not UTF-8, is longer than 10 MiB, or was cut off
};

class StellwortTransport {
public:
    virtual ~StellwortTransport() = default;
    virtual Result<StellwortAnswer> send(const StellwortRequest& request) const = 0;
};

// Only the operations status reads headers.
class StellwortHeadersTransport : public StellwortTransport {
public:
    virtual Result<StellwortHeadedAnswer> get_with_headers(const StellwortRequest& request) const = 0;
};

// The run chain's worker only writes: PUT, or POST for every other method.
class StellwortWriteTransport {
public:
    virtual ~StellwortWriteTransport() = default;
    virtual Result<StellwortAnswer> send_write(const StellwortRequest& request) const = 0;
};

// The client as every transport: each thread keeps one connection to the server open, and copies of
// a handle share them. The token goes only to the base URL's own https host; redirects come back as
// answers.
class HttpsTransport final : public StellwortHeadersTransport, public StellwortWriteTransport {
public:
    explicit HttpsTransport(StellwortClient client);
    ~HttpsTransport() override;

    Result<StellwortAnswer> send(const StellwortRequest& request) const override;
    Result<StellwortHeadedAnswer> get_with_headers(const StellwortRequest& request) const override;
    Result<StellwortAnswer> send_write(const StellwortRequest& request) const override;

    const StellwortClient& client() const { return client_; }

private:
    struct Connections;
    StellwortClient client_;
    std::unique_ptr<Connections> connections_;
};

// ASCII letters, digits and "-._~" kept; every other byte as "%XX" in upper case (a space as "+"
// when asked, as a query of a form is written).
std::string percent_encode(std::string_view text, bool space_as_plus = false);
// Every "{name}" of the template replaced by the encoded value.
std::string fill_path_param(std::string_view path_template, std::string_view name, std::string_view value);
// "?name=value&…" with the values encoded; the path unchanged for no pairs.
std::string append_query(std::string_view path, std::span<const std::pair<std::string, std::string>> pairs);

// Ok for an accepted status; otherwise `ioError` with the text the status selects.
Result<void> check_worker_status(std::uint16_t status, std::span<const std::uint16_t> accepted);

}  // namespace tarnwick::stellwort
