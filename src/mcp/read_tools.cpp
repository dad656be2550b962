/*
 * Exposes a table of HTTP GET operations of the stellwort server as tools. One row of kReadTools
 * drives a tool: read_tool_entries publishes its schema, and call_read_tool checks the arguments
 * against that same schema, fills the path and query, and sends the request. Arguments are checked
 * first, then server_source gets the address and token, so a bad argument is reported even when
 * nothing is configured, and no request leaves until both are in order. Missing configuration,
 * transport failures and answers outside 200 to 299 come back as separate error codes.
 */
#include "mcp/read_tools.h"
#include "core/expected.h"

#include <algorithm>
#include <array>

#include "core/shared_ops.h"
#include "core/store.h"
#include "core/try.h"
#include "machine/preferences.h"
#include "stellwort/client.h"
#include "stellwort/records.h"

namespace tarnwick::mcp {

namespace {

// What keeps a row working: each schema property appears in the path list or the query list, since
// an argument in neither would pass the checks and never be sent; each {placeholder} is in the
// path list and required, or its braces would stay in the address. The order of the query list is
// the order in the address. The method text is not consulted by call_read_tool, which goes through
// stellwort_get for each row.
const std::array<ReadTool, 12> kReadTools{{
    {"stellwort_get_principal",
     "getPrincipal",
     "GET",
     "/principal",
     R"({"type":"object","properties":{},"required":[],"additionalProperties":false})",
     {},
     {},
     "Read who the client token of this installation is, with its principal, client and scope, from this "
     "installation's stellwort server. Writes nothing."},
    {"stellwort_list_specifications",
     "listSpecifications",
     "GET",
     "/specifications",
     R"({"type":"object","properties":{"includeArchived":{"type":"boolean"},"kind":{"type":"string","enum":["SPECIFICATION","PATTERN","SKILL"]},"repository":{"type":"string"},"path":{"type":"string"},"limit":{"type":"integer","maximum":200},"cursor":{"type":"string"}},"required":[],"additionalProperties":false})",
     {},
     {"includeArchived", "kind", "repository", "path", "limit", "cursor"},
     "Read a page of the product specifications of this installation's client, optionally filtered, from "
     "this installation's stellwort server. Writes nothing."},
    {"stellwort_get_specification",
     "getSpecification",
     "GET",
     "/specifications/{specificationId}",
     R"({"type":"object","properties":{"specificationId":{"type":"string","format":"uuid"}},"required":["specificationId"],"additionalProperties":false})",
     {"specificationId"},
     {},
     "Read one product specification by its id from this installation's stellwort server. Writes nothing."},
    {"stellwort_list_versions",
     "listVersions",
     "GET",
     "/specifications/{specificationId}/versions",
     R"({"type":"object","properties":{"specificationId":{"type":"string","format":"uuid"},"limit":{"type":"integer","maximum":200},"cursor":{"type":"string"}},"required":["specificationId"],"additionalProperties":false})",
     {"specificationId"},
     {"limit", "cursor"},
     "Read a page of the version history of a product specification, newest first, from this installation's "
     "stellwort server. Writes nothing."},
    {"stellwort_get_current_version",
     "getCurrentVersion",
     "GET",
     "/specifications/{specificationId}/versions/current",
     R"({"type":"object","properties":{"specificationId":{"type":"string","format":"uuid"}},"required":["specificationId"],"additionalProperties":false})",
     {"specificationId"},
     {},
     "Read the version in force of a product specification from this installation's stellwort server. Writes "
     "nothing."},
    {"stellwort_get_version",
     "getVersion",
     "GET",
     "/specifications/{specificationId}/versions/{versionNumber}",
     R"({"type":"object","properties":{"specificationId":{"type":"string","format":"uuid"},"versionNumber":{"type":"integer"}},"required":["specificationId","versionNumber"],"additionalProperties":false})",
     {"specificationId", "versionNumber"},
     {},
     "Read one registered version of a product specification, by its number, from this installation's "
     "stellwort server. Writes nothing."},
    {"stellwort_list_feedback",
     "listFeedback",
     "GET",
     "/specifications/{specificationId}/feedback",
     R"({"type":"object","properties":{"specificationId":{"type":"string","format":"uuid"},"state":{"type":"string","enum":["OPEN","ACCEPTED","REJECTED","POSTPONED"]},"kind":{"type":"string","enum":["AMBIGUOUS","CONTRADICTORY","UNVERIFIABLE","ASSUMED","NON_CONVERGENT"]},"limit":{"type":"integer","maximum":200},"cursor":{"type":"string"}},"required":["specificationId"],"additionalProperties":false})",
     {"specificationId"},
     {"state", "kind", "limit", "cursor"},
     "Read a page of the feedback queue of a product specification, optionally filtered, from this "
     "installation's stellwort server. Writes nothing."},
    {"stellwort_list_tasks",
     "listTasks",
     "GET",
     "/tasks",
     R"({"type":"object","properties":{"specificationId":{"type":"string","format":"uuid"},"state":{"type":"string","enum":["QUEUED","CLAIMED","DONE","CANCELLED","FAILED"]},"domain":{"type":"string"},"limit":{"type":"integer","maximum":200},"cursor":{"type":"string"}},"required":[],"additionalProperties":false})",
     {},
     {"specificationId", "state", "domain", "limit", "cursor"},
     "Read a page of product tasks, optionally filtered, from this installation's stellwort server. Writes "
     "nothing."},
    {"stellwort_get_task",
     "getTask",
     "GET",
     "/tasks/{taskId}",
     R"({"type":"object","properties":{"taskId":{"type":"string","format":"uuid"}},"required":["taskId"],"additionalProperties":false})",
     {"taskId"},
     {},
     "Read one product task by its id from this installation's stellwort server. Writes nothing."},
    {"stellwort_list_runs",
     "listRuns",
     "GET",
     "/runs",
     R"({"type":"object","properties":{"active":{"type":"boolean"},"specificationId":{"type":"string","format":"uuid"},"domain":{"type":"string"},"workerId":{"type":"string"},"state":{"type":"string","enum":["ACTIVE","APPROVED","ESCALATED","NO_CONVERGENCE","INFRA_FAILURE"]},"adapter":{"type":"string"},"model":{"type":"string"},"instructionSha256":{"type":"string"},"limit":{"type":"integer","maximum":200},"cursor":{"type":"string"}},"required":[],"additionalProperties":false})",
     {},
     {"active", "specificationId", "domain", "workerId", "state", "adapter", "model", "instructionSha256",
      "limit", "cursor"},
     "Read a page of runs, the ones in flight unless told otherwise, optionally filtered, from this "
     "installation's stellwort server. Writes nothing."},
    {"stellwort_get_run",
     "getRun",
     "GET",
     "/runs/{runId}",
     R"({"type":"object","properties":{"runId":{"type":"string","format":"uuid"}},"required":["runId"],"additionalProperties":false})",
     {"runId"},
     {},
     "Read one run by its id from this installation's stellwort server. Writes nothing."},
    {"stellwort_get_operations_status",
     "getOperationsStatus",
     "GET",
     "/operations/status",
     R"({"type":"object","properties":{},"required":[],"additionalProperties":false})",
     {},
     {},
     "Read the operations status document of the server from this installation's stellwort server. Writes "
     "nothing."},
}};

// Derived from the table so that the two cannot disagree. The loop runs to the table's size, so
// both array sizes have to be changed together.
const std::array<std::string_view, 12> kReadToolNames = [] {
    std::array<std::string_view, 12> names{};
    for (std::size_t k = 0; k < kReadTools.size(); ++k) names[k] = kReadTools[k].name;
    return names;
}();

AppError not_configured(std::string_view item, std::string_view reason) {
    return tool_error(
        ToolErrorCode::stellwort_not_configured,
        "stellwort is not configured (missing: " + std::string(item) + "): " + std::string(reason));
}

// A string's own text, or the compact JSON of any other value.
std::string value_text(const json& value) {
    // Strings go out without quotes, so "OPEN" gives OPEN, and the number 50 gives 50. The replace
    // handler matters for the rest: dump would otherwise throw on text that is not valid UTF-8.
    return value.is_string() ? value.get<std::string>()
                             : value.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool is_integer_number(const json& value) { return value.is_number_integer(); }

// Applies the parts of JSON Schema that the table uses, in the order type, format, enum, maximum,
// and reports the first that fails. Other keywords are ignored, so a row that gains a minimum or a
// pattern needs a check here as well. A type not listed here is let through.
Result<void> check_against(std::string_view name, const json& value, const json& schema) {
    const std::string type = schema.value("type", "");
    const bool type_ok = type == "string"    ? value.is_string()
                         : type == "integer" ? is_integer_number(value)
                         : type == "boolean" ? value.is_boolean()
                         : type == "number"  ? value.is_number()
                                             : true;
    // A null value fails this test for the types listed above: leaving an argument out and sending
    // it as null are not the same here.
    if (!type_ok) return std::unexpected(argument_error(name, "must be of type " + type));
    if (schema.value("format", "") == "uuid" &&
        !(value.is_string() && is_uuid_text(value.get<std::string>())))
        return std::unexpected(argument_error(name, "must be a uuid"));
    if (const auto choices = schema.find("enum"); choices != schema.end()) {
        // Compares JSON values exactly, so "open" is refused where the list has "OPEN".
        if (std::ranges::find(*choices, value) == choices->end())
            return std::unexpected(
                argument_error(name, "must be one of " + app::joined(enum_value_texts(*choices), ", ")));
    }
    if (const auto maximum = schema.find("maximum"); maximum != schema.end() && is_integer_number(value)) {
        // A parsed 201 is held as unsigned and -1 as signed. Each is compared in its own type,
        // since -1 read as unsigned would wrap to a huge number and look as if it exceeded 200.
        const bool over = value.is_number_unsigned()
                              ? value.get<std::uint64_t>() > maximum->get<std::uint64_t>()
                              : value.get<std::int64_t>() > maximum->get<std::int64_t>();
        if (over) return std::unexpected(argument_error(name, "must be at most " + maximum->dump()));
    }
    return {};
}

struct ServerSource {
    std::string url;
    std::string token;
};

// Builds the address and token anew for each call and keeps neither here. The checks run from the
// address to the token file and stop at the first gap, so the caller is told of one setting at a
// time, and the token file is not opened unless the address has passed. No message includes the
// token.
Result<ServerSource> server_source() {
    const auto preferences = machine::load_preferences();
    const std::string url = app::trimmed(preferences.stellwort_url.value_or(""));
    if (url.empty())
        return std::unexpected(not_configured("url", "stellwortUrl is empty in the preferences"));
    // The client token goes nowhere but an https address of the server.
    if (!stellwort::is_token_safe_url(url))
        return std::unexpected(not_configured(
            "url", "stellwortUrl is not an https address, and the client token is never sent in clear"));
    const std::string path = preferences.stellwort_client_token_path.value_or("");
    if (app::trimmed(path).empty())
        return std::unexpected(
            not_configured("clientTokenPath", "stellwortClientTokenPath is empty in the preferences"));
    const auto content = app::read_stored_file(path);
    // Trimming drops the line end that a text file often finishes with, which would otherwise
    // become part of the token. A file that cannot be read and a blank one both give an empty
    // token and the same refusal.
    const std::string token = content ? app::trimmed(*content) : std::string();
    if (token.empty())
        return std::unexpected(not_configured(
            "clientToken", "the file that stellwortClientTokenPath names cannot be read, or is empty"));
    return ServerSource{url, token};
}

// A 404 whose problem has type not-found and title No such run gives "stellwort answered 404
// not-found: No such run; correlation id c1". A 502 with no readable problem and no correlation id
// gives "stellwort answered 502; correlation id none". The body itself is not quoted.
std::string refusal_text(const stellwort::StellwortHeadedAnswer& answer) {
    std::string text = "stellwort answered " + std::to_string(answer.status);
    if (const auto problem = stellwort::read_problem(answer.body)) {
        if (!problem->type.empty()) text += " " + problem->type;
        if (!problem->title.empty()) text += ": " + problem->title;
    }
    text += "; correlation id " + answer.correlation_id.value_or("none");
    return text;
}

// A blank body becomes null, JSON becomes its value, and anything the bounded parser refuses comes
// back as a string with the text unchanged. Not being JSON is therefore no error: a plain body
// reading up gives the string "up".
json answer_body(const std::string& body) {
    if (app::trimmed(body).empty()) return nullptr;
    auto parsed = app::parse_json_bounded<json>(body, {.max_bytes = stellwort::kMaxBodyBytes}, "answer");
    if (parsed) return std::move(*parsed);
    return body;
}

}  // namespace

std::span<const ReadTool> read_tool_table() { return kReadTools; }

std::span<const std::string_view> read_tool_names() { return kReadToolNames; }

// One schema serves each row, and its keys have to match the object at the end of call_read_tool.
// correlationId and body are required although they can be null, so those keys are sent even when
// there is no value. body has no type because any JSON can come back.
json read_tool_output_schema() {
    return json{
        {"type", "object"},
        {"properties",
         json{{"ok", json{{"type", "boolean"}}},
              {"status", json{{"type", "integer"}, {"description", "The HTTP status of the answer."}}},
              {"correlationId",
               json{{"type", json::array({"string", "null"})},
                    {"description",
                     "The X-Correlation-Id of the answer, which finds it in the server's log."}}},
              {"body", json{{"description",
                             "The server's answer as it came: JSON as JSON, any other text as a string, "
                             "nothing as null."}}}}},
        {"required", json::array({"ok", "status", "correlationId", "body"})},
    };
}

// Each listing parses the schema texts again; json::parse throws on malformed text, so one broken
// row fails the whole listing.
std::vector<ToolEntry> read_tool_entries() {
    std::vector<ToolEntry> entries;
    for (const auto& row : kReadTools)
        entries.push_back(tool_descriptor(row.name, row.description, json::parse(row.input_schema),
                                          read_tool_output_schema(),
                                          {.read_only = true, .destructive = false, .idempotent = true}));
    return entries;
}

AppError argument_error(std::string_view name, std::string_view message) {
    return tool_error(ToolErrorCode::invalid_arguments,
                      "'" + std::string(name) + "' " + std::string(message));
}

// Accepts the 8-4-4-4-12 form in either letter case. length counts the digits since the last dash:
// at a dash it must equal the size of the current group, so "ab-" fails with 2 against 8. Braces,
// spaces and an empty text are refused; the version digit is not examined.
bool is_uuid_text(std::string_view text) {
    static constexpr std::array<std::size_t, 5> kGroups{8, 4, 4, 4, 12};
    std::size_t group = 0, length = 0;
    for (const char c : text) {
        if (c == '-') {
            // The first test refuses a fifth dash, so group never goes past the last entry of
            // kGroups.
            if (group >= 4 || length != kGroups[group]) return false;
            ++group, length = 0;
        } else if (std::isxdigit(static_cast<unsigned char>(c))) {
            ++length;
        } else {
            return false;
        }
    }
    return group == 4 && length == kGroups[4];
}

// None for an argument that was not given, so it leaves no trace in the address; limit 50 gives
// limit=50.
std::optional<std::string> query_pair(std::string_view name, const json& args) {
    const auto it = args.find(name);
    if (it == args.end()) return std::nullopt;
    return percent_encode(name, true) + "=" + percent_encode(value_text(*it), true);
}

std::vector<std::string> enum_value_texts(const json& values) {
    std::vector<std::string> texts;
    for (const auto& value : values) texts.push_back(value_text(value));
    return texts;
}

json optional_text_value(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    return *text;
}

// Reduces the transport's error text to one of three words, so the text itself does not reach the
// agent. The order decides mixed cases: "TLS handshake timed out" gives timeout, because the time
// test runs before the TLS one. Anything unrecognised counts as connect. The returned views are of
// literals, so they outlive lower.
std::string_view unanswered_reason(std::string_view transport_text) {
    std::string lower(transport_text);
    std::ranges::transform(lower, lower.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    const auto begins = [&](std::string_view prefix) { return lower.starts_with(prefix); };
    if (begins("timeout") || lower.find("timed out") != std::string::npos) return "timeout";
    if (begins("tls") || begins("no pem") || begins("pem:") || begins("der:") || begins("openssl"))
        return "tls";
    return "connect";
}

ToolOutcome call_read_tool(std::string_view name, const json& arguments) {
    const auto row = std::ranges::find(kReadTools, name, &ReadTool::name);
    if (row == kReadTools.end())
        return std::unexpected(
            tool_error(ToolErrorCode::invalid_arguments, "unknown tool '" + std::string(name) + "'"));
    // Null arguments count as this empty object, so a tool without required arguments can be
    // called with none.
    static const json no_arguments = json::object();
    if (!arguments.is_null() && !arguments.is_object())
        return std::unexpected(tool_error(ToolErrorCode::invalid_arguments, "arguments must be an object"));
    const json& args = arguments.is_null() ? no_arguments : arguments;
    const json schema = json::parse(row->input_schema);
    const json& properties = schema["properties"];

    // Unknown names are looked for before missing ones, so a misspelled argument is reported by
    // its own name together with the accepted ones: max sent to stellwort_list_versions gives
    // "unknown argument 'max'; this tool takes specificationId, limit, cursor".
    for (const auto& [arg, value] : args.items()) {
        if (properties.contains(arg)) continue;
        std::vector<std::string> takes(row->path_params.begin(), row->path_params.end());
        takes.insert(takes.end(), row->query_params.begin(), row->query_params.end());
        return std::unexpected(tool_error(ToolErrorCode::invalid_arguments,
                                          "unknown argument '" + arg + "'; this tool takes " +
                                              (takes.empty() ? "none" : app::joined(takes, ", "))));
    }
    for (const auto& required : schema["required"])
        if (!args.contains(required.get<std::string>()))
            return std::unexpected(tool_error(ToolErrorCode::invalid_arguments,
                                              "'" + required.get<std::string>() + "' is required"));
    // properties[arg] is a lookup in a const object, which needs the key to exist; the first loop
    // has made sure of that.
    for (const auto& [arg, value] : args.items()) TRY_VOID(check_against(arg, value, properties[arg]));

    const auto source = server_source();
    if (!source) return std::unexpected(source.error());

    std::string path(row->path);
    for (const auto param : row->path_params) {
        const auto it = args.find(param);
        if (it == args.end()) continue;
        const std::string placeholder = "{" + std::string(param) + "}";
        // For stellwort_get_version, versionNumber 3 turns /versions/{versionNumber} into
        // /versions/3.
        const std::string value = percent_encode(value_text(*it), false);
        // The search resumes after the inserted value, so text that came from an argument is not
        // itself scanned for the placeholder, and the loop ends.
        for (auto at = path.find(placeholder); at != std::string::npos;
             at = path.find(placeholder, at + value.size()))
            path.replace(at, placeholder.size(), value);
    }
    std::vector<std::string> pairs;
    // Follows the row's order and not the caller's: limit 20 and state OPEN on
    // stellwort_list_feedback end as ?state=OPEN&limit=20.
    for (const auto param : row->query_params)
        if (auto pair = query_pair(param, args)) pairs.push_back(std::move(*pair));
    if (!pairs.empty()) path += "?" + app::joined(pairs, "&");

    const auto client = stellwort::stellwort_client_new(source->url, source->token);
    const auto answer = stellwort::stellwort_get(client, path);
    if (!answer)
        return std::unexpected(tool_error(
            ToolErrorCode::stellwort_unreachable,
            "stellwort did not answer: " + std::string(unanswered_reason(answer.error().message()))));
    // A redirect status such as 302 counts as a refusal too if it gets this far.
    if (answer->status < 200 || answer->status > 299)
        return std::unexpected(tool_error(ToolErrorCode::stellwort_refused, refusal_text(*answer)));
    return json{{"ok", true},
                {"status", answer->status},
                {"correlationId", optional_text_value(answer->correlation_id)},
                {"body", answer_body(answer->body)}};
}

}  // namespace tarnwick::mcp
