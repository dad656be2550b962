// The message loop of `tarnwick_mcp`: JSON-RPC 2.0 over standard input and output, one message a
// line, each answer written as one line and flushed before the next line is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/expected.h"

namespace tarnwick::mcp {

using nlohmann::json;

// The longest request line kept; a longer one is read to its end and dropped.
inline constexpr std::size_t kMaxLineBytes = 1u << 20;
// Arrays and objects one request may nest.
inline constexpr std::size_t kMaxRequestDepth = 127;

// What carries over from one message to the next.
struct ServerState {
    bool footprint_due = false;
};

json rpc_result(const json& id, json result);
json rpc_error(const json& id, std::int64_t code, std::string_view message);
json rpc_invalid_request(const json& id, std::string_view message);

// Answers every line of `in` on `out` until the end of input; the first read or write failure ends
// it with that error.
Expected<void, std::error_code> serve_stdio(int in, int out, ServerState& state);

// The program's entry: serves the standard streams; 0 at the end of input, 1 after an I/O failure
// (reported on standard error).
int run_server();

}  // namespace tarnwick::mcp
