/*
 * Serves the plugin tools in two ways. Install, reload and run only check their arguments and
 * leave a request in a folder below the application's data directory; plugin_request then polls
 * that folder by request id until there is an outcome, the request expires or the wait is over.
 * plugin_list takes another path: it reads a status file, checks its syntax, repeated keys and
 * shape, and copies the known fields into the answer. Failures come back as tool errors, while a
 * failed or rejected request is still a successful answer with its own state.
 */
#include "mcp/plugin_tools.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <set>

#include "core/folders.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "core/utf8.h"
#include "mcp/conversation_files.h"
#include "mcp/task_tools.h"
#include "plugins/agent_requests.h"

namespace tarnwick::mcp {

namespace {

constexpr std::array<std::string_view, 5> kPluginToolNames{
    "plugin_install", "plugin_reload", "plugin_run_command", "plugin_request", "plugin_list"};
// Appended by request_tool_entry to the descriptions of the tools that file a request.
constexpr std::string_view kWaitingNotice =
    " This does NOT wait: it returns a request id right away, and you collect the result with "
    "plugin_request. The "
    "open tarnwick application does the work; a request nobody takes within 60 seconds expires.";
// Both lists are closed: check_published refuses a published list with any other value. Their
// order is also the order in which its error message names them. The statuses appear again in the
// output schema of plugin_list, so a new one has to be added in both places.
constexpr std::array<std::string_view, 4> kStatuses{"active", "static", "disabled", "failed"};
constexpr std::array<std::string_view, 10> kPermissions{
    "project-read", "editor-read",    "editor-write", "observe-usage", "plugin-data",
    "folder-read",  "window-capture", "ask-user",     "drovik-read",   "tool-window"};

AppError plugin_files_error(const std::error_code& ec) {
    return tool_error(ToolErrorCode::io, "the plugin files could not be read or written: " + ec.message());
}

// Writing and polling both take the folder from here; they have to agree on it, or plugin_request
// would not find the ids that were handed out.
ArgResult<std::filesystem::path> plugin_requests_dir() {
    auto data = app::ui_state_dir();
    if (!data) return std::unexpected(task_store_tool_error(data.error()));
    return *data / "plugin-requests";
}

// An unset, empty or badly encoded variable does not fail the call; the request is then written
// without a thread.
std::optional<std::string> request_thread() {
    const char* value = std::getenv("TARNWICK_THREAD");
    if (value == nullptr || *value == '\0' || !app::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

// Shared end of the three requesting tools. It returns once the request is written and gives back
// the id that plugin_request expects; nothing here waits for the work to be done.
ToolOutcome submit_plugin_request(plugins::RequestOp op, const json& args) {
    const auto thread = request_thread();
    auto store = plugin_requests_dir();
    if (!store) return std::unexpected(store.error());
    auto id = plugins::write_plugin_request(*store, op, args, thread);
    if (!id) return std::unexpected(plugin_files_error(id.error()));
    return json{{"ok", true}, {"request", *id}};
}

// The path is made absolute here because a relative one only has meaning in this server's working
// directory, not for the process that takes the request.
ToolOutcome plugin_install(const json& arguments) {
    static constexpr std::array<std::string_view, 1> accepted{"path"};
    auto args = check_tool_args(arguments, accepted);
    if (!args) return std::unexpected(args.error());
    auto path = required_string_arg(**args, "path");
    if (!path) return std::unexpected(path.error());
    // An empty path is refused before the conversion, with a message of its own, so the answer
    // does not depend on how the library treats it.
    if (path->empty())
        return std::unexpected(tool_error(ToolErrorCode::invalid_arguments,
                                          "'path' is not a path: cannot make an empty path absolute"));
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(*path, ec);
    if (ec)
        return std::unexpected(
            tool_error(ToolErrorCode::invalid_arguments, "'path' is not a path: " + ec.message()));
    // Normalising works on the text alone and does not look at the disk: with working directory
    // /work, "pkg/../demo" becomes "/work/demo". The conversion to valid UTF-8 is needed because
    // JSON text cannot be written from other bytes.
    return submit_plugin_request(plugins::RequestOp::install,
                                 json{{"path", app::to_valid_utf8(absolute.lexically_normal().string())}});
}

ToolOutcome plugin_reload(const json& arguments) {
    static constexpr std::array<std::string_view, 1> accepted{"id"};
    auto args = check_tool_args(arguments, accepted);
    if (!args) return std::unexpected(args.error());
    auto id = required_string_arg(**args, "id");
    if (!id) return std::unexpected(id.error());
    // The id is passed on as given; whether such a plugin exists is not checked at this point, so
    // an unknown id still gets a request id.
    return submit_plugin_request(plugins::RequestOp::reload, json{{"id", *id}});
}

ToolOutcome plugin_run_command(const json& arguments) {
    static constexpr std::array<std::string_view, 3> accepted{"plugin_id", "command_id", "arg"};
    auto args = check_tool_args(arguments, accepted);
    if (!args) return std::unexpected(args.error());
    auto plugin_id = required_string_arg(**args, "plugin_id");
    if (!plugin_id) return std::unexpected(plugin_id.error());
    auto command_id = required_string_arg(**args, "command_id");
    if (!command_id) return std::unexpected(command_id.error());
    // This is an optional inside a result: the outer check catches a wrong argument, the inner one
    // tells whether it was given. A missing argument is still written, as null, so the key is
    // present in every run request.
    auto arg = optional_string_arg(**args, "arg");
    if (!arg) return std::unexpected(arg.error());
    return submit_plugin_request(
        plugins::RequestOp::run,
        json{{"plugin_id", *plugin_id}, {"command_id", *command_id}, {"arg", *arg ? json(**arg) : json()}});
}

// Here "ok" says that the lookup worked, and "state" says how the request ended, so even a failed
// plugin answers with ok true. The last return takes whatever alternative is left after the three
// tests; a new kind of outcome would be reported as expired unless it gets its own branch.
json outcome_answer(const plugins::RequestOutcome& outcome) {
    if (const auto* done = std::get_if<plugins::OutcomeDone>(&outcome))
        return json{{"ok", true},
                    {"state", "done"},
                    {"info", done->info},
                    {"output", done->output ? json(*done->output) : json()}};
    if (const auto* failed = std::get_if<plugins::OutcomeFailed>(&outcome))
        return json{{"ok", true}, {"state", "failed"}, {"kind", failed->kind}, {"message", failed->message}};
    if (std::holds_alternative<plugins::OutcomeRejected>(outcome))
        return json{{"ok", true}, {"state", "rejected"}};
    return json{{"ok", true}, {"state", "expired"}};
}

// Looks at the request at least once, even with no waiting time. Each round goes through the same
// steps: an existing outcome wins, then expiry is tried, then the deadline is checked, and only
// then does it wait. A request that is still open at the deadline is answered as pending and can
// be asked for again.
ToolOutcome plugin_request(const json& arguments) {
    static constexpr std::array<std::string_view, 2> accepted{"request", "wait_seconds"};
    auto args = check_tool_args(arguments, accepted);
    if (!args) return std::unexpected(args.error());
    auto id = required_string_arg(**args, "request");
    if (!id) return std::unexpected(id.error());
    // The range 0 to 60 is repeated in the input schema of this tool; the two have to change
    // together.
    auto wait = integer_arg_in_range(**args, "wait_seconds", 0, 60);
    if (!wait) return std::unexpected(wait.error());
    auto store = plugin_requests_dir();
    if (!store) return std::unexpected(store.error());
    // The steady clock keeps the wait at its length when the system time is changed. An omitted
    // wait_seconds counts as 0, so the first round already reaches the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait->value_or(0));
    while (true) {
        auto record = plugins::read_plugin_request(*store, *id);
        if (!record) return std::unexpected(plugin_files_error(record.error()));
        // An id without a record is an error of the caller, unlike a failed read, which is
        // reported as an io error.
        if (!*record)
            return std::unexpected(
                tool_error(ToolErrorCode::unknown_request, "there is no request '" + *id + "'"));
        if ((*record)->outcome) return outcome_answer(*(*record)->outcome);
        // Runs only after the record was seen without an outcome, so a finished request is
        // reported with its result and not as expired.
        auto expired = plugins::expire_plugin_request(*store, *id);
        if (!expired) return std::unexpected(plugin_files_error(expired.error()));
        if (*expired) return json{{"ok", true}, {"state", "expired"}};
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return json{{"ok", true}, {"state", "pending"}};
        tool_wait_step(deadline);
    }
}

// The published list is strict: a repeated key anywhere makes it unreadable.
std::optional<std::string> repeated_key(std::string_view text) {
    // One set of keys per open object, the innermost last. The same key in sibling objects is
    // therefore fine: two plugins may each have an "id", while {"a":1,"a":2} reports "a".
    std::vector<std::set<std::string>> seen;
    std::optional<std::string> repeated;
    json::parser_callback_t watch = [&](int depth, json::parse_event_t event, json& parsed) {
        (void)depth;
        // A set is pushed when an object opens and popped when it closes, so a key is compared
        // only with those of its own object. Once a repeat is found, later ones are ignored and
        // the first one is returned.
        if (event == json::parse_event_t::object_start)
            seen.emplace_back();
        else if (event == json::parse_event_t::object_end && !seen.empty())
            seen.pop_back();
        else if (event == json::parse_event_t::key && !seen.empty() && !repeated &&
                 !seen.back().insert(parsed.get<std::string>()).second)
            repeated = parsed.get<std::string>();
        // Returning true keeps the parsed value; the callback only watches and filters nothing
        // out.
        return true;
    };
    // Parsed only for the callback's sake. A finished json object holds each key once, so a repeat
    // can be seen only during parsing. The false turns off parse exceptions; read_published_list
    // has already parsed the same text by then.
    [[maybe_unused]] const json whole = json::parse(text, watch, false);
    return repeated;
}

std::string place_of_end(std::string_view text) {
    std::size_t line = 1, column = 0;
    for (char c : text) {
        if (c == '\n')
            ++line, column = 0;
        else
            ++column;
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Names a value for an error message, with its content where that is short: 3 becomes integer `3`,
// 1.5 becomes floating point `1.5`, and a string keeps its JSON quotes. Arrays and objects are
// named by kind only.
std::string type_name(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "boolean `" + value.dump() + "`";
        case json::value_t::string:
            return "string " + value.dump();
        case json::value_t::array:
            return "sequence";
        case json::value_t::object:
            return "map";
        default:
            return value.is_number_integer() ? "integer `" + value.dump() + "`"
                                             : "floating point `" + value.dump() + "`";
    }
}

// Returns the first fault found, or nothing when the list can be used. Presence is tested before
// the type because reading a missing key from a const json with [] is not allowed. Keys beyond the
// tested ones are accepted, and published_plugin_json leaves those of a plugin out.
std::optional<std::string> check_published(const json& root) {
    const auto invalid = [](const json& value, std::string_view expected) {
        return "invalid type: " + type_name(value) + ", expected " + std::string(expected);
    };
    // Joins the allowed values for a message; kStatuses gives `active`, `static`, `disabled` or
    // `failed`.
    const auto names = [](std::span<const std::string_view> list) {
        std::string text;
        for (std::size_t k = 0; k < list.size(); ++k)
            text += (k == 0 ? "`" : k + 1 == list.size() ? " or `" : ", `") + std::string(list[k]) + "`";
        return text;
    };
    if (!root.is_object()) return invalid(root, "struct Published");
    for (const std::string_view key : {"published_at", "plugins"})
        if (!root.contains(key)) return "missing field `" + std::string(key) + "`";
    if (!root["published_at"].is_string()) return invalid(root["published_at"], "a string");
    if (!root["plugins"].is_array()) return invalid(root["plugins"], "a sequence");
    for (const auto& plugin : root["plugins"]) {
        if (!plugin.is_object()) return invalid(plugin, "struct PublishedPlugin");
        for (const std::string_view key : {"id", "name", "version", "status", "has_code", "permissions"})
            if (!plugin.contains(key)) return "missing field `" + std::string(key) + "`";
        for (const std::string_view key : {"id", "name", "version", "status"})
            if (!plugin[key].is_string()) return invalid(plugin[key], "a string");
        const auto status = plugin["status"].get<std::string>();
        if (std::ranges::find(kStatuses, status) == kStatuses.end())
            return "unknown variant `" + status + "`, expected one of " + names(kStatuses);
        // The only optional field: it may be absent or null, but if it has a value that must be a
        // string.
        if (plugin.contains("reason") && !plugin["reason"].is_null() && !plugin["reason"].is_string())
            return invalid(plugin["reason"], "a string");
        if (!plugin["has_code"].is_boolean()) return invalid(plugin["has_code"], "a boolean");
        if (!plugin["permissions"].is_array()) return invalid(plugin["permissions"], "a sequence");
        for (const auto& permission : plugin["permissions"]) {
            if (!permission.is_string()) return invalid(permission, "a string");
            const auto name = permission.get<std::string>();
            if (std::ranges::find(kPermissions, name) == kPermissions.end())
                return "unknown variant `" + name + "`, expected one of " + names(kPermissions);
        }
    }
    return std::nullopt;
}

// Copies field by field, so extra keys in the status file do not reach the answer. An absent
// reason becomes null, which gives each plugin the same set of keys. It relies on check_published
// having confirmed that the other fields exist.
json published_plugin_json(const json& plugin) {
    const auto reason = plugin.find("reason");
    return json{{"id", plugin["id"]},
                {"name", plugin["name"]},
                {"version", plugin["version"]},
                {"status", plugin["status"]},
                {"reason", reason == plugin.end() ? json() : *reason},
                {"has_code", plugin["has_code"]},
                {"permissions", plugin["permissions"]}};
}

// A list that was not published yet is a normal answer with no plugins, a null published_at and a
// message; a list that exists but cannot be read is an error. This lets the caller tell "nothing
// there yet" from "broken".
ToolOutcome plugin_list(const json& arguments) {
    auto args = check_tool_args(arguments, {});
    if (!args) return std::unexpected(args.error());
    auto data = app::ui_state_dir();
    if (!data) return std::unexpected(task_store_tool_error(data.error()));
    const auto read = read_published_list(*data / "plugins" / "status.json");
    if (std::holds_alternative<NotPublished>(read))
        return json{{"ok", true},
                    {"published_at", nullptr},
                    {"plugins", json::array()},
                    {"message", "the tarnwick application has not published a plugin list yet"}};
    if (const auto* unreadable = std::get_if<Unreadable>(&read))
        return std::unexpected(
            tool_error(ToolErrorCode::io, "the published plugin list is unreadable: " + unreadable->cause));
    // The two other alternatives have returned above, so the variant holds the checked document
    // here.
    const auto& published = std::get<json>(read);
    json plugins = json::array();
    for (const auto& plugin : published["plugins"]) plugins.push_back(published_plugin_json(plugin));
    return json{{"ok", true}, {"published_at", published["published_at"]}, {"plugins", std::move(plugins)}};
}

json typed(std::string_view type) { return json{{"type", type}}; }
// Lists "null" as a second type, for fields that are present in an answer but may have no value.
json nullable(std::string_view type) { return json{{"type", json::array({type, "null"})}}; }

// Builds the entry for the tools that end in submit_plugin_request. They share one output schema
// because that function gives them all the same answer; only name, description and inputs differ.
ToolEntry request_tool_entry(std::string_view name, std::string_view description, json properties,
                             json required) {
    return tool_descriptor(
        name, std::string(description) + std::string(kWaitingNotice),
        json{{"type", "object"},
             {"additionalProperties", false},
             {"properties", std::move(properties)},
             {"required", std::move(required)}},
        json{{"type", "object"},
             {"required", json::array({"ok", "request"})},
             {"properties",
              {{"ok", typed("boolean")},
               {"request", described(typed("string"), "The request id, for plugin_request.")}}}},
        {});
}

}  // namespace

// The checks build on each other: the text has to parse before repeated keys are searched, and the
// shape is tested last on the parsed root. A missing file alone counts as not published; any other
// read error makes the list unreadable.
std::variant<json, NotPublished, Unreadable> read_published_list(const std::filesystem::path& file) {
    auto bytes = app::read_file_bytes(file);
    if (!bytes) {
        if (bytes.error() == std::errc::no_such_file_or_directory) return NotPublished{};
        return Unreadable{bytes.error().message()};
    }
    const std::string_view text = *bytes;
    if (app::trim_unicode_space(text).empty())
        return Unreadable{"EOF while parsing a value" + place_of_end(text)};
    // The JSON parser would skip a byte order mark at the start, so it has to be refused by hand.
    if (text.starts_with("\xEF\xBB\xBF")) return Unreadable{"expected value at line 1 column 1"};
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& error) {
        const std::string what = error.what();
        // The kind of error is taken from the wording of the parser's message, so a library with
        // other wording would change the choice. Trailing text is tested first; an error position
        // past the end also counts as an early end.
        const std::string lead =
            what.find("expected end of input") != std::string::npos ? "trailing characters"
            : what.find("unexpected end of input") != std::string::npos || error.byte > text.size()
                ? "EOF while parsing a value"
                : "expected value";
        // The parser counts bytes from 1, so the bytes before the error are one fewer: error byte
        // 9 in a single line gives column 8. Zero is handled apart because the subtraction would
        // wrap around, and the minimum keeps the position inside the text when the parser stopped
        // past its end.
        const std::size_t stop = error.byte == 0 ? 0 : std::min(error.byte - 1, text.size());
        return Unreadable{lead + place_of_end(text.substr(0, stop))};
    }
    // For repeated keys and for faults of shape the position given is the end of the text, not the
    // place of the fault.
    if (auto repeated = repeated_key(text))
        return Unreadable{"duplicate field `" + *repeated + "`" + place_of_end(text)};
    if (auto fault = check_published(root)) return Unreadable{*fault + place_of_end(text)};
    return root;
}

// The span points at a constant with static lifetime, so callers may keep it.
std::span<const std::string_view> plugin_tool_names() { return kPluginToolNames; }

// The three requesting tools go through request_tool_entry; the other two spell out their own
// schemas. Only plugin_list is marked as read-only and idempotent. The schemas repeat by hand what
// the handlers accept and return, so a changed argument or field has to be changed in both.
std::vector<ToolEntry> plugin_tool_entries() {
    return {
        request_tool_entry(
            "plugin_install",
            "Install a tarnwick plugin from a package folder (or its plugin.toml, or a .zip), replacing an "
            "installed "
            "version with the same id. The user has to confirm a plugin that brings code or permissions they "
            "have "
            "not approved.",
            {{"path",
              described(
                  typed("string"),
                  "The package. A relative path is resolved from the working directory of this server.")}},
            json::array({"path"})),
        request_tool_entry(
            "plugin_reload",
            "Re-read an installed plugin from its folder in the installation. The user has to confirm "
            "it if it now brings code or permissions they have not approved.",
            {{"id", described(typed("string"), "The plugin id.")}}, json::array({"id"})),
        request_tool_entry(
            "plugin_run_command",
            "Run a command of an active plugin, in the window of this session's thread when it is open.",
            {{"plugin_id", typed("string")},
             {"command_id", typed("string")},
             {"arg", described(typed("string"), "The argument of the command, if it takes one.")}},
            json::array({"plugin_id", "command_id"})),
        tool_descriptor(
            "plugin_request",
            "Collect the result of a request made with plugin_install, plugin_reload or plugin_run_command. "
            "With "
            "wait_seconds (up to 60) it waits that long and comes back as soon as there is a result. The "
            "state is "
            "done (with the plugin's info, or the command's output), rejected by the user, failed (with kind "
            "and "
            "message), expired because no application took it, or pending, and then you call again.",
            json{{"type", "object"},
                 {"additionalProperties", false},
                 {"required", json::array({"request"})},
                 {"properties",
                  {{"request", described(typed("string"), "The request id.")},
                   {"wait_seconds",
                    described(json{{"type", "integer"}, {"minimum", 0}, {"maximum", 60}},
                              "How long to wait for the result. 0 or omitted answers right away.")}}}},
            json{
                {"type", "object"},
                {"required", json::array({"ok", "state"})},
                {"properties",
                 {{"ok", typed("boolean")},
                  {"state",
                   json{{"type", "string"},
                        {"enum", json::array({"pending", "done", "rejected", "failed", "expired"})}}},
                  {"info",
                   described(nullable("object"),
                             "The installed or reloaded plugin, with its status and error. Only when done.")},
                  {"output", described(nullable("string"), "What the command returned. Only when done.")},
                  {"kind", described(typed("string"), "Only when failed.")},
                  {"message", described(typed("string"), "Only when failed.")}}}},
            {}),
        tool_descriptor(
            "plugin_list",
            "List the installed plugins with their status and, if one failed, the reason. It only reads the "
            "list "
            "the tarnwick application last published, at published_at.",
            json{{"type", "object"}, {"additionalProperties", false}, {"properties", json::object()}},
            json{{"type", "object"},
                 {"required", json::array({"ok", "published_at", "plugins"})},
                 {"properties",
                  {{"ok", typed("boolean")},
                   {"published_at", nullable("string")},
                   {"plugins",
                    json{{"type", "array"},
                         {"items",
                          json{{"type", "object"},
                               {"properties",
                                {{"id", typed("string")},
                                 {"name", typed("string")},
                                 {"version", typed("string")},
                                 {"status",
                                  json{{"type", "string"},
                                       {"enum", json::array({"active", "static", "disabled", "failed"})}}},
                                 {"reason", nullable("string")},
                                 {"has_code", typed("boolean")},
                                 {"permissions", json{{"type", "array"}, {"items", typed("string")}}}}}}}}},
                   {"message", described(typed("string"), "Only when nothing has been published yet.")}}}},
            {.read_only = true, .destructive = false, .idempotent = true}),
    };
}

// Hands the call to the handler of that name, which checks the arguments itself. A new tool needs
// a branch here, a name in kPluginToolNames and an entry in plugin_tool_entries; without the
// branch, calls to it end in the unknown tool error.
ToolOutcome plugin_tool_call(std::string_view name, const json& arguments) {
    if (name == "plugin_install") return plugin_install(arguments);
    if (name == "plugin_reload") return plugin_reload(arguments);
    if (name == "plugin_run_command") return plugin_run_command(arguments);
    if (name == "plugin_request") return plugin_request(arguments);
    if (name == "plugin_list") return plugin_list(arguments);
    return std::unexpected(
        tool_error(ToolErrorCode::invalid_arguments, "unknown tool '" + std::string(name) + "'"));
}

}  // namespace tarnwick::mcp
