// Reading the coordination server's operations status for the page: the server and client token the
// preferences name, whether the server publishes the reading, the reading itself, and every way it
// can go wrong sorted into a stopped outcome (access) or a failed one (reach). No text of the answer
// carries the client token.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/command_call.h"
#include "core/error.h"

namespace tarnwick::app {

enum class OperationsPhase { open, retry, next };

struct OperationsSource {
    std::string stellwort_url;
    std::string client_token_path;
    bool operator==(const OperationsSource&) const = default;
};

// An object of both texts (other keys ignored) or an array of exactly the two, URL first; else
// argumentInvalid, the reader's message.
Result<OperationsSource> read_operations_source_object(const nlohmann::json& value);

template <>
struct ArgDecoder<OperationsPhase> {
    static Result<OperationsPhase> decode(const nlohmann::json& value, std::string_view);
};
template <>
struct ArgDecoder<OperationsSource> {
    static Result<OperationsSource> decode(const nlohmann::json& value, std::string_view);
};

// The host of a server URL: after the first "://", up to the first "/", "?" or "#".
std::string url_host(std::string_view url);

Result<nlohmann::ordered_json> read_operations_status(OperationsPhase phase,
                                                      const std::optional<OperationsSource>& previous);

struct App;
// {phase, source?} -> the reading.
void operations_status_read(CommandCall call, App& app);

}  // namespace tarnwick::app
