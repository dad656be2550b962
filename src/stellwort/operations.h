// The questions the workbench asks the coordination server and the changes it makes there: each one
// request through a transport, its answer read into a result of its own. None sends an idempotency key.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "stellwort/bodies.h"
#include "stellwort/problems.h"
#include "stellwort/transport.h"

namespace tarnwick::stellwort {

struct OperationDescriptor {
    std::string_view operation_id;  // "cancelTask", "startRun", …
    std::string_view method;        // "GET" or "POST"
    std::string_view path_template;
};

// A call that failed answers serverCallUnanswered (the server was not reached, or its answer not read:
// the text) or serverCallRefused ("the server answered 409", "the server answered 409: conflict").
// The refusal's status, problem code and detail; none for a failure that is not a refusal.
std::optional<ProblemSummary> server_refusal(const AppError& error);

// The body when the status is the expected one; else `ioError` with the status's text.
Result<std::string> call_operation(const StellwortTransport& transport, const OperationDescriptor& operation,
                                   std::string_view path, const std::optional<std::string>& body,
                                   std::uint16_t expected);

struct WhoAmI {
    std::string principal_id;
    std::string scope;
};
Result<WhoAmI> who_am_i(const StellwortTransport& transport);
// The principal of a client token that may create specifications (scope exactly "client").
Result<std::string> client_principal_for_specifications(const StellwortTransport& transport);

struct SpecificationCreation {
    enum class Outcome : std::uint8_t { created, existing, refused };
    Outcome outcome = Outcome::created;
    std::string code;                 // refused: the problem code, or the status in decimal
    std::vector<std::string> fields;  // refused: the problem's fields
};
Result<SpecificationCreation> create_specification(const StellwortTransport& transport,
                                                   std::string_view title, std::string_view path,
                                                   std::string_view repository, std::string_view domain);

// Pages the walk asks at most; a server that cycles its cursors stops the walk too.
inline constexpr std::size_t kVersionPagesAtMost = 1000;
Result<std::vector<std::string>> list_version_commits(const StellwortTransport& transport,
                                                      std::string_view specification_id);
Result<void> publish_version(const StellwortTransport& transport, std::string_view specification_id,
                             const VersionPublishRequest& version);

struct TokenRegistration {
    std::string token_id;
    std::string principal_id;
    std::string scope;
    bool created = false;  // 201: registered now; 200: the server had it
};
Result<TokenRegistration> register_token(const StellwortTransport& transport, std::string_view scope,
                                         std::string_view principal_id, std::string_view token_sha256);

struct ServerHandle {
    const StellwortTransport* transport = nullptr;
    const StellwortHeadersTransport* headers = nullptr;  // absent: the status cannot be read
};

struct OperationsStatusAnswer {
    std::optional<std::uint64_t> retry_after;
    std::uint16_t status = 0;
    // 200: the document reduced to the contract, or why it is outside it. Otherwise: the problem code.
    std::optional<nlohmann::ordered_json> document;
    std::optional<std::string> outside_contract;
    std::optional<std::string> code;
};
Result<OperationsStatusAnswer> fetch_operations_status(const ServerHandle& handle);

// Seconds of a `Retry-After` that is a plain number ("+5", " 120 "); nothing for a date or a sign.
std::optional<std::uint64_t> retry_after_seconds(const std::optional<std::string>& header);

}  // namespace tarnwick::stellwort
