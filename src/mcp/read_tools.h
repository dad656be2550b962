// The twelve read-only tools over the installation's coordination server (stellwort): one table row
// per tool, and the call that checks the arguments against the row's schema, reads the server's
// address and client token from the preferences, and sends one GET.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/tools.h"
#include "stellwort/transport.h"

namespace tarnwick::mcp {

struct ReadTool {
    std::string_view name;
    std::string_view operation_id;
    std::string_view method;
    std::string_view path;
    std::string_view input_schema;  // JSON text
    std::vector<std::string_view> path_params;
    std::vector<std::string_view> query_params;
    std::string_view description;
};

std::span<const ReadTool> read_tool_table();
std::span<const std::string_view> read_tool_names();
std::vector<ToolEntry> read_tool_entries();
json read_tool_output_schema();
ToolOutcome call_read_tool(std::string_view name, const json& arguments);

AppError argument_error(std::string_view name, std::string_view message);
// Query values encode a space as "+", path values as "%20" (the client's encoder).
using stellwort::percent_encode;
bool is_uuid_text(std::string_view text);
std::optional<std::string> query_pair(std::string_view name, const json& args);
std::vector<std::string> enum_value_texts(const json& values);
json optional_text_value(const std::optional<std::string>& text);
// The word that says why no answer came: "timeout", "tls" or "connect".
std::string_view unanswered_reason(std::string_view transport_text);

}  // namespace tarnwick::mcp
