// What every tool group of the server shares: the tools/list entry builder, the tool error with its
// codes, the argument checks, and the router that hands a call to its group.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::mcp {

using nlohmann::json;

struct ToolHints {
    bool read_only = false;
    bool destructive = false;
    bool idempotent = false;
};

// {annotations, description, inputSchema, name, outputSchema}.
using ToolEntry = json;
ToolEntry tool_descriptor(std::string_view name, std::string_view description, json input_schema,
                          json output_schema, ToolHints hints);

enum class ToolErrorCode : std::uint8_t {
    invalid_arguments,
    invalid_title,
    invalid_description,
    nothing_to_update,
    task_not_found,
    store_unavailable,
    no_thread,
    no_project,
    same_project,
    thread_not_found,
    peer_gone,
    conversation_not_found,
    not_a_participant,
    conversation_closed,
    invalid_subject,
    invalid_text,
    invalid_agreement,
    no_development,
    invalid,
    unknown_question,
    not_yours,
    io,
    stellwort_not_configured,
    stellwort_refused,
    stellwort_unreachable,
    unknown_request,
};
std::string_view tool_error_code_name(ToolErrorCode code);

// A tool's failure: errors::mcp_tool_failed with the code's name and the message.
AppError tool_error(ToolErrorCode code, std::string message);
// A tool failure as the answers carry it: {code, message}.
json tool_error_json(const AppError& error);

// A tool's structured result (an object), or its failure.
using ToolOutcome = Result<json>;
template <class T>
using ArgResult = Result<T>;

// The arguments as an object (null: empty) whose member names are all among `accepted`.
ArgResult<const json*> check_tool_args(const json& arguments, std::span<const std::string_view> accepted);
ArgResult<std::string> required_string_arg(const json& args, std::string_view name);
ArgResult<std::optional<std::string>> optional_string_arg(const json& args, std::string_view name);
ArgResult<std::optional<std::uint64_t>> integer_arg_in_range(const json& args, std::string_view name,
                                                             std::uint64_t min, std::uint64_t max);
ArgResult<std::optional<bool>> optional_bool_arg(const json& args, std::string_view name);

// A schema with its description added.
json described(json schema, std::string_view description);
// How long a waiting tool sleeps at most between two looks at its files.
inline constexpr std::chrono::milliseconds kToolWaitStep{250};
// One such sleep, kToolWaitStep or what is left until `deadline`, counted as it begins.
void tool_wait_step(std::chrono::steady_clock::time_point deadline);
// How many steps the waiting tools have begun, each after a look that found nothing: for a test to
// know a wait is under way.
std::uint64_t tool_wait_steps();
// For a test: `hook` runs once, right after the next waiting tool's first look and before its wait,
// where a write must still end that wait.
void set_after_first_look_hook(std::function<void()> hook);
void after_first_look();

// One group of tools: its names in order, its entries, and the handler of its calls.
struct ToolGroup {
    std::span<const std::string_view> names;
    std::vector<ToolEntry> (*entries)();
    ToolOutcome (*run)(std::string_view name, const json& arguments);
};
// The groups this server carries, in tools/list order.
std::span<const ToolGroup> tool_groups();

// Runs the named tool; a name no group routes is invalid_arguments "unknown tool '<name>'".
ToolOutcome call_tool(std::string_view name, const json& arguments);
// The MCP tool result of an outcome. A success: {content: [its compact JSON], isError: false,
// structuredContent}; a failure (an object with ok false): {content: [the error's message, the
// object's compact JSON], isError: true}.
json tool_result(const ToolOutcome& outcome);

}  // namespace tarnwick::mcp
