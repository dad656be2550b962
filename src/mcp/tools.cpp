/*
 * Routes a tool call to the group that owns the name and shapes what comes back into an MCP
 * result. call_tool searches the group table, the group's handler returns a ToolOutcome, and
 * tool_result turns success or failure into the answer's JSON. The argument readers and tool_error
 * give handlers one form of failure, a code name plus a message, which tool_error_json reads back
 * out. The only state that changes here is the wait-step counter and the one-shot test hook, and
 * both may be touched from several threads.
 */
#include "mcp/tools.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "mcp/conversation_tools.h"
#include "mcp/plugin_tools.h"
#include "mcp/question_tools.h"
#include "mcp/read_tools.h"
#include "mcp/task_tools.h"

namespace tarnwick::mcp {

namespace {

std::atomic<std::uint64_t> wait_steps{0};

// Indexed by the numeric value of ToolErrorCode, so the order must match the enum exactly: io is
// the 22nd enumerator, value 21, and finds the 22nd name. A new code needs its name at the same
// position and a larger array size; a name too few would leave an empty one at the end.
constexpr std::array<std::string_view, 26> kToolErrorCodeNames{
    "invalid_arguments",
    "invalid_title",
    "invalid_description",
    "nothing_to_update",
    "task_not_found",
    "store_unavailable",
    "no_thread",
    "no_project",
    "same_project",
    "thread_not_found",
    "peer_gone",
    "conversation_not_found",
    "not_a_participant",
    "conversation_closed",
    "invalid_subject",
    "invalid_text",
    "invalid_agreement",
    "no_development",
    "invalid",
    "unknown_question",
    "not_yours",
    "io",
    "stellwort_not_configured",
    "stellwort_refused",
    "stellwort_unreachable",
    "unknown_request",
};

// The groups built so far; the task, conversation, question and plugin groups take their places
// before and after the coordination-server tools as they come (protocol.cpp keeps the full list of
// names).
const std::array<ToolGroup, 5> kToolGroups{{
    {task_tool_names(), &task_tool_entries, &call_task_tool},
    {conversation_tool_names(), &conversation_tool_entries, &conversation_tool_call},
    {question_tool_names(), &question_tool_entries, &question_tool_call},
    {read_tool_names(), &read_tool_entries, &call_read_tool},
    {plugin_tool_names(), &plugin_tool_entries, &plugin_tool_call},
}};

AppError invalid(std::string message) {
    return tool_error(ToolErrorCode::invalid_arguments, std::move(message));
}

// Points into `args`, so the result holds only while that object lives unchanged. A member that is
// present but null gives a non-null pointer, which is why the readers below test for both cases.
const json* member(const json& args, std::string_view name) {
    const auto it = args.find(name);
    return it == args.end() ? nullptr : &*it;
}

}  // namespace

void tool_wait_step(std::chrono::steady_clock::time_point deadline) {
    wait_steps.fetch_add(1);
    // With 100 ms left this sleeps about 100 ms, with 2 s left about 250 ms. Past the deadline the
    // difference is negative and sleep_for returns without blocking. The explicit type is needed
    // because the two durations differ in type and std::min takes only one.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        kToolWaitStep, deadline - std::chrono::steady_clock::now()));
}

std::uint64_t tool_wait_steps() { return wait_steps.load(); }

namespace {
std::mutex first_look_mutex;
std::function<void()> first_look_hook;
}  // namespace

void set_after_first_look_hook(std::function<void()> hook) {
    const std::lock_guard lock(first_look_mutex);
    first_look_hook = std::move(hook);
}

void after_first_look() {
    std::function<void()> hook;
    {
        const std::lock_guard lock(first_look_mutex);
        // Taking the hook out while the lock is held makes it run at most once, even if two waits
        // arrive together.
        hook = std::exchange(first_look_hook, nullptr);
    }
    // Called after the lock is released, so a hook may itself call set_after_first_look_hook
    // without deadlocking on the mutex.
    if (hook) hook();
}

ToolEntry tool_descriptor(std::string_view name, std::string_view description, json input_schema,
                          json output_schema, ToolHints hints) {
    json entry = json::object();
    entry["name"] = name;
    entry["description"] = description;
    entry["inputSchema"] = std::move(input_schema);
    entry["outputSchema"] = std::move(output_schema);
    // All three hints are written even when false: the protocol reads a missing destructiveHint as
    // true, so leaving it out would change its meaning.
    entry["annotations"] = json{{"readOnlyHint", hints.read_only},
                                {"destructiveHint", hints.destructive},
                                {"idempotentHint", hints.idempotent}};
    return entry;
}

// Works on its own copy, so one shared schema can be described differently in several places; a
// description already there is replaced.
json described(json schema, std::string_view description) {
    schema["description"] = description;
    return schema;
}

std::string_view tool_error_code_name(ToolErrorCode code) {
    return kToolErrorCodeNames[static_cast<std::size_t>(code)];
}

AppError tool_error(ToolErrorCode code, std::string message) {
    return errors::mcp_tool_failed(std::string(tool_error_code_name(code)), std::move(message));
}

json tool_error_json(const AppError& error) {
    // Every tool failure is made by tool_error; any other failure reads as an input/output one.
    const json data = error.data();
    // find gives end() on JSON that is not an object, so a failure carrying no such data also
    // falls through to the io code.
    const auto code = data.find("code");
    return json{{"code", code != data.end() && code->is_string()
                             ? code->get<std::string>()
                             : std::string(tool_error_code_name(ToolErrorCode::io))},
                {"message", error.message()}};
}

// Returns a pointer instead of a copy: either to the caller's `arguments`, which must outlive its
// use, or to the static empty object when they are null. Checking stops at the first unknown name;
// with `id` and `title` accepted, an argument `x` gives "unknown argument 'x'; this tool takes id,
// title".
ArgResult<const json*> check_tool_args(const json& arguments, std::span<const std::string_view> accepted) {
    static const json empty = json::object();
    if (arguments.is_null()) return &empty;
    if (!arguments.is_object()) return std::unexpected(invalid("arguments must be an object"));
    for (const auto& [name, value] : arguments.items()) {
        if (std::ranges::find(accepted, name) != accepted.end()) continue;
        std::string names;
        for (const auto& accepted_name : accepted) {
            if (!names.empty()) names += ", ";
            names += accepted_name;
        }
        return std::unexpected(
            invalid("unknown argument '" + name + "'; this tool takes " + (names.empty() ? "none" : names)));
    }
    return &arguments;
}

// An explicit null counts as missing, but an empty string passes; a tool that needs text has to
// check that itself.
ArgResult<std::string> required_string_arg(const json& args, std::string_view name) {
    const json* value = member(args, name);
    if (!value || value->is_null())
        return std::unexpected(invalid("'" + std::string(name) + "' is required"));
    if (!value->is_string()) return std::unexpected(invalid("'" + std::string(name) + "' must be a string"));
    return value->get<std::string>();
}

ArgResult<std::optional<std::string>> optional_string_arg(const json& args, std::string_view name) {
    const json* value = member(args, name);
    if (!value || value->is_null()) return std::optional<std::string>{};
    if (!value->is_string()) return std::unexpected(invalid("'" + std::string(name) + "' must be a string"));
    return value->get<std::string>();
}

// Both bounds are inclusive, and absent or null gives an empty optional instead of a failure. For
// 1 to 50, the number 50 is accepted, while 51, -1, 5.0 and "5" all get the same range message. A
// JSON value built in C++ from a signed int is stored as signed and is refused too, even when
// positive.
ArgResult<std::optional<std::uint64_t>> integer_arg_in_range(const json& args, std::string_view name,
                                                             std::uint64_t min, std::uint64_t max) {
    const json* value = member(args, name);
    if (!value || value->is_null()) return std::optional<std::uint64_t>{};
    // nlohmann reads a number without fraction, exponent or sign that fits 64 bits as unsigned.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number >= min && number <= max) return number;
    }
    return std::unexpected(invalid("'" + std::string(name) + "' must be an integer between " +
                                   std::to_string(min) + " and " + std::to_string(max)));
}

ArgResult<std::optional<bool>> optional_bool_arg(const json& args, std::string_view name) {
    const json* value = member(args, name);
    if (!value || value->is_null()) return std::optional<bool>{};
    if (!value->is_boolean())
        return std::unexpected(invalid("'" + std::string(name) + "' must be a boolean"));
    return value->get<bool>();
}

std::span<const ToolGroup> tool_groups() { return kToolGroups; }

// The first group listing the name wins, so a name must be unique across groups. Arguments go on
// unchecked, since only the handler knows which ones its tool accepts.
ToolOutcome call_tool(std::string_view name, const json& arguments) {
    for (const auto& group : kToolGroups)
        if (std::ranges::find(group.names, name) != group.names.end()) return group.run(name, arguments);
    return std::unexpected(invalid("unknown tool '" + std::string(name) + "'"));
}

json tool_result(const ToolOutcome& outcome) {
    json object = outcome ? *outcome : json{{"ok", false}, {"error", tool_error_json(outcome.error())}};
    const auto ok = object.is_object() ? object.find("ok") : object.end();
    // A handler can also report failure inside a successful outcome by returning an object with ok
    // false. An object whose ok is missing or not a boolean counts as a success.
    const bool is_error = object.is_object() && ok != object.end() && ok->is_boolean() && !ok->get<bool>();
    const auto text_item = [](std::string text) { return json{{"type", "text"}, {"text", std::move(text)}}; };
    // Must come before `object` is moved into the answer below. The replace handler puts U+FFFD in
    // place of invalid UTF-8, where the default one would throw.
    std::string written = object.dump(-1, ' ', false, json::error_handler_t::replace);
    if (!is_error)
        return json{{"content", json::array({text_item(std::move(written))})},
                    {"structuredContent", std::move(object)},
                    {"isError", false}};
    std::string message;
    // is_error is true only for an object, so the lookup is valid here. If error.message is
    // missing or not a string, the first text item stays empty and the second still carries the
    // whole object.
    const auto error = object.find("error");
    if (error != object.end() && error->is_object()) {
        const auto found = error->find("message");
        if (found != error->end() && found->is_string()) message = found->get<std::string>();
    }
    // A failure matches no tool's output schema, and clients that check it refuse the whole answer:
    // its code and message go along as a second text item instead of structured content.
    return json{{"content", json::array({text_item(std::move(message)), text_item(std::move(written))})},
                {"isError", true}};
}

}  // namespace tarnwick::mcp
