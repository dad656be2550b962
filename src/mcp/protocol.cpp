/*
 * Routes one parsed JSON-RPC message to its answer. handle_message settles the id, params and
 * method, then hands over to initialize_result, all_tool_entries or tools_call; the last lets a
 * name through to call_tool only when kToolNames has it. The tool listing is built from
 * tool_groups() instead, so a new tool has to be entered both in its group and in kToolNames. The
 * one thing changed in ServerState is footprint_due, set on initialize.
 */
#include "mcp/protocol.h"

#include <algorithm>
#include <array>

namespace tarnwick::mcp {

namespace {

constexpr std::array<std::string_view, 3> kProtocolVersions{"2025-06-18", "2025-03-26", "2024-11-05"};

// Sent to the client with the initialize result. It names purge_tasks, read_messages and the
// stellwort_ prefix, so it has to follow any renaming of those tools.
constexpr std::string_view kInstructions =
    "tarnwick's general task list is the user's own to-do list for this installation of tarnwick, shown in "
    "the application's task panel; it is not the governance model and not a thread's register. A task's "
    "title is one line and the detail goes in its description. A task you create appears in the open "
    "application without any gesture from the user. There is no way to delete a single task from here: set "
    "its state to done instead. purge_tasks removes all the done tasks of one project at once, and cannot be "
    "undone. Conversations are between threads of DIFFERENT projects of this installation, and you read them "
    "with read_messages. A line in this thread's task register that says \"read it with the tarnwick tool "
    "read_messages\" is one of those, and reading it is how you answer. The tools named stellwort_ only read "
    "this installation's stellwort server, with the client token of its preferences; none of them writes, "
    "and "
    "no token ever appears in what they answer.";

// The size has to match the names: a spare slot would be an empty string_view, and is_known_tool
// would then accept an empty name.
constexpr std::array<std::string_view, 31> kToolNames{
    "list_tasks",
    "get_task",
    "create_task",
    "update_task",
    "set_task_state",
    "purge_tasks",
    "list_peers",
    "start_conversation",
    "send_message",
    "read_messages",
    "list_conversations",
    "close_conversation",
    "ask_question",
    "wait_answer",
    "stellwort_get_principal",
    "stellwort_list_specifications",
    "stellwort_get_specification",
    "stellwort_list_versions",
    "stellwort_get_current_version",
    "stellwort_get_version",
    "stellwort_list_feedback",
    "stellwort_list_tasks",
    "stellwort_get_task",
    "stellwort_list_runs",
    "stellwort_get_run",
    "stellwort_get_operations_status",
    "plugin_install",
    "plugin_reload",
    "plugin_run_command",
    "plugin_request",
    "plugin_list",
};

// A member of `params`, or null when `params` is no object or lacks it.
const json& param(const json& params, std::string_view name) {
    // Static because callers keep the returned reference; a local null would be gone by then.
    static const json none;
    if (!params.is_object()) return none;
    const auto it = params.find(name);
    return it == params.end() ? none : *it;
}

json tools_call(const json& id, const json& params) {
    const json& name = param(params, "name");
    if (!name.is_string())
        return rpc_invalid_request(id, "a 'tools/call' must carry a 'name' that is a string");
    const auto& tool = name.get_ref<const std::string&>();
    if (!is_known_tool(tool)) {
        std::string message = "unknown tool '" + tool + "'; this server has ";
        for (std::size_t k = 0; k < kToolNames.size(); ++k) {
            if (k > 0) message += ", ";
            message += kToolNames[k];
        }
        return rpc_error(id, -32602, message);
    }
    // A tool that fails is still a JSON-RPC result, with its error passed through tool_result; rpc
    // errors are kept for a call that names no known tool. Absent arguments reach call_tool as
    // null.
    return rpc_result(id, tool_result(call_tool(tool, param(params, "arguments"))));
}

}  // namespace

std::span<const std::string_view> tool_names() { return kToolNames; }

bool is_known_tool(std::string_view name) { return std::ranges::find(kToolNames, name) != kToolNames.end(); }

std::vector<ToolEntry> all_tool_entries() {
    std::vector<ToolEntry> entries;
    for (const auto& group : tool_groups()) {
        auto more = group.entries();
        entries.insert(entries.end(), std::make_move_iterator(more.begin()),
                       std::make_move_iterator(more.end()));
    }
    return entries;
}

json initialize_result(ServerState& state, const json& params) {
    const json& asked = param(params, "protocolVersion");
    std::string_view version = kProtocolVersions.front();
    // A client asking for 2024-11-05 gets 2024-11-05 back; one asking for 2030-01-01, or sending
    // no string, gets 2025-06-18. The view points into params or the constant table, and both
    // outlive the building of the result.
    if (asked.is_string() &&
        std::ranges::find(kProtocolVersions, asked.get_ref<const std::string&>()) != kProtocolVersions.end())
        version = asked.get_ref<const std::string&>();
    state.footprint_due = true;
    return json{{"capabilities", json{{"tools", json{{"listChanged", false}}}}},
                {"instructions", kInstructions},
                {"protocolVersion", version},
                {"serverInfo", json{{"name", kServerName}, {"version", kServerVersion}}}};
}

std::optional<json> handle_message(ServerState& state, const json& message) {
    if (!message.is_object()) return rpc_invalid_request(nullptr, "a request must be a JSON object");
    const auto id_it = message.find("id");
    const bool has_id = id_it != message.end();
    // An explicit null id still counts as an id, so that message is answered; only a missing
    // member makes a notification.
    const json id = has_id ? *id_it : json();
    const auto method_it = message.find("method");
    const auto params_it = message.find("params");
    // json() is no object, so param returns its static null and the reference does not hang on the
    // temporary.
    const json& params = params_it == message.end() ? param(json(), "") : *params_it;
    if (method_it == message.end() || !method_it->is_string()) {
        if (!has_id) return std::nullopt;
        return rpc_invalid_request(id, "a request must carry a 'method' that is a string");
    }
    // Returning before the dispatch means a notification has no effect: an initialize without an
    // id leaves footprint_due as it was.
    if (!has_id) return std::nullopt;
    const auto& method = method_it->get_ref<const std::string&>();
    if (method == "ping") return rpc_result(id, json::object());
    if (method == "initialize") return rpc_result(id, initialize_result(state, params));
    if (method == "tools/list") return rpc_result(id, json{{"tools", all_tool_entries()}});
    if (method == "tools/call") return tools_call(id, params);
    return rpc_error(id, -32601, "unknown method '" + method + "'");
}

}  // namespace tarnwick::mcp
