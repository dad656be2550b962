// The JSON forms of a launch profile and its declarations: each record's fields in declaration
// order, read by exact keys (unknown ones skipped) and written with absent optional fields left out.
#include <array>

#include "core/expected.h"
#include "core/json_read.h"
#include "core/utf8.h"
#include "core/wire.h"
#include "profiles/profile.h"

namespace tarnwick::profiles {

namespace json_read = app::json_read;

namespace {

using json_read::Fault;
using json_read::Field;
using json_read::LengthCount;
using json_read::Node;
using json_read::Read;
using enum json_read::Presence;
using nlohmann::ordered_json;

using json_read::assign;

// Lets tables of different lengths share one call: the array's size is deduced here and the table
// is passed on as a span. The name is the record's name for the reader, and variants pass a longer
// one such as "variant WaitingSetupStep::File".
template <class R, std::size_t N>
Read<R> read_record(const Node& node, std::string_view name, const std::array<Field<R>, N>& fields,
                    LengthCount count = LengthCount::position) {
    return json_read::read_struct<R>(node, name, std::span<const Field<R>>(fields), count);
}

// ---- Start-up screen ----

Read<TrustQuestion> read_trust(const Node& node);
Read<ReadyMark> read_ready(const Node& node);

// Each row ties an exact JSON key to a presence rule and to a setter built at compile time from
// the member and the reader of its value. A new member needs a row here and a line in the matching
// writer, or it is lost when a profile is read and saved again.
const std::array<Field<TrustQuestion>, 4> kTrustFields{{
    {"question", required, &assign<&TrustQuestion::question, json_read::read_string>},
    {"accept", required, &assign<&TrustQuestion::accept, json_read::read_string>},
    {"reject", required, &assign<&TrustQuestion::reject, json_read::read_string>},
    {"showsFolder", defaulted, &assign<&TrustQuestion::shows_folder, json_read::read_bool>},
}};
Read<TrustQuestion> read_trust(const Node& node) { return read_record(node, "TrustQuestion", kTrustFields); }

// A missing `frame` or `edge` stays an empty string, which stands for "not given" and is left out
// again on writing. This table does not itself enforce that exactly one of them is given.
const std::array<Field<ReadyMark>, 3> kReadyFields{{
    {"prompt", required, &assign<&ReadyMark::prompt, json_read::read_string>},
    {"frame", defaulted, &assign<&ReadyMark::frame, json_read::read_string>},
    {"edge", defaulted, &assign<&ReadyMark::edge, json_read::read_string>},
}};
Read<ReadyMark> read_ready(const Node& node) { return read_record(node, "ReadyMark", kReadyFields); }

// The two times stay empty when missing. Their defaults are not filled in here, so reading and
// saving a profile does not write them into its file.
const std::array<Field<StartupScreen>, 5> kStartupFields{{
    {"trust", optional, &assign<&StartupScreen::trust, read_trust>},
    {"pointer", defaulted, &assign<&StartupScreen::pointer, json_read::read_string>},
    {"ready", required, &assign<&StartupScreen::ready, read_ready>},
    {"quietMs", optional, &assign<&StartupScreen::quiet_ms, json_read::read_u64>},
    {"deadlineMs", optional, &assign<&StartupScreen::deadline_ms, json_read::read_u64>},
}};
Read<StartupScreen> read_startup_screen(const Node& node) {
    return read_record(node, "StartupScreen", kStartupFields);
}

// ---- Session settings and status ----

const std::array<Field<SessionSettingValue>, 2> kSettingValueFields{{
    {"value", required, &assign<&SessionSettingValue::value, json_read::read_string>},
    {"label", required, &assign<&SessionSettingValue::label, json_read::read_string>},
}};
Read<SessionSettingValue> read_setting_value(const Node& node) {
    return read_record(node, "SessionSettingValue", kSettingValueFields);
}
// A field's setter takes a reader with a node as its one argument, while read_list also needs the
// reader of one item. This function binds the two together, as the other list readers here do.
Read<std::vector<SessionSettingValue>> read_setting_values(const Node& node) {
    return json_read::read_list<SessionSettingValue>(node, read_setting_value);
}

// Only the types are checked at this level: any text passes as `id`, and the {value} place in
// `command` is not looked for.
const std::array<Field<SessionSetting>, 4> kSettingFields{{
    {"id", required, &assign<&SessionSetting::id, json_read::read_string>},
    {"name", required, &assign<&SessionSetting::name, json_read::read_string>},
    {"command", required, &assign<&SessionSetting::command, json_read::read_string>},
    {"values", defaulted, &assign<&SessionSetting::values, read_setting_values>},
}};
Read<SessionSetting> read_setting(const Node& node) {
    return read_record(node, "SessionSetting", kSettingFields);
}
Read<std::vector<SessionSetting>> read_settings(const Node& node) {
    return json_read::read_list<SessionSetting>(node, read_setting);
}

// The pointers are taken as plain strings, and nothing here checks that they are well-formed JSON
// Pointers.
const std::array<Field<SessionStatusSource>, 7> kStatusFields{{
    {"file", required, &assign<&SessionStatusSource::file, json_read::read_string>},
    {"model", optional, &assign<&SessionStatusSource::model, json_read::read_string>},
    {"mode", optional, &assign<&SessionStatusSource::mode, json_read::read_string>},
    {"contextUsed", optional, &assign<&SessionStatusSource::context_used, json_read::read_string>},
    {"contextSize", optional, &assign<&SessionStatusSource::context_size, json_read::read_string>},
    {"effort", optional, &assign<&SessionStatusSource::effort, json_read::read_string>},
    {"workMs", optional, &assign<&SessionStatusSource::work_ms, json_read::read_string>},
}};
Read<SessionStatusSource> read_status_source(const Node& node) {
    return read_record(node, "SessionStatusSource", kStatusFields);
}

// ---- Setup steps and the waiting set-up ----

Read<nlohmann::json> read_object_value(const Node& node) {
    // The top of a TOML document is a table, so a value to be merged into one must be an object. A
    // jsonMerge value goes through read_any instead and may be a list or a single value.
    if (node.kind != Node::Kind::object) return std::unexpected(json_read::invalid_type(node, "a map"));
    return json_read::to_value(node);
}

// The three step tables fill the same struct, each naming only the members its kind uses. The
// others keep their initial values, so code that handles a step must look at `kind` before it
// reads `content`, `marker` or `value`.
const std::array<Field<WaitingSetupStep>, 2> kFileStepFields{{
    {"path", required, &assign<&WaitingSetupStep::path, json_read::read_string>},
    {"content", required, &assign<&WaitingSetupStep::content, json_read::read_string>},
}};
const std::array<Field<WaitingSetupStep>, 4> kJsonMergeFields{{
    {"path", required, &assign<&WaitingSetupStep::path, json_read::read_string>},
    {"marker", required, &assign<&WaitingSetupStep::marker, json_read::read_string>},
    {"value", required, &assign<&WaitingSetupStep::value, json_read::read_any>},
    {"keepForeign", optional, &assign<&WaitingSetupStep::keep_foreign, json_read::read_strings>},
}};
const std::array<Field<WaitingSetupStep>, 3> kTomlMergeFields{{
    {"path", required, &assign<&WaitingSetupStep::path, json_read::read_string>},
    {"marker", required, &assign<&WaitingSetupStep::marker, json_read::read_string>},
    {"value", required, &assign<&WaitingSetupStep::value, read_object_value>},
}};

// read_step treats a tag that is neither "file" nor "jsonMerge" as tomlMerge, so a further tag in
// this list also needs its own branch there, as well as an enum value and a case in the writer.
constexpr std::array<std::string_view, 3> kStepKinds{"file", "jsonMerge", "tomlMerge"};

// Reads the tag first, then picks the field table that fits it and reads the rest of the step as a
// record.
Read<WaitingSetupStep> read_step(const Node& node) {
    auto tagged = json_read::read_tag(node, "WaitingSetupStep", kStepKinds);
    if (!tagged) return std::unexpected(tagged.error());
    WaitingSetupStep::Kind kind = WaitingSetupStep::Kind::file;
    // The lambda is called on the spot so that the three branches share one exit, where a fault is
    // given its place and the kind is set.
    auto step = [&]() -> Read<WaitingSetupStep> {
        if (tagged->tag == "file")
            return read_record(tagged->body, "variant WaitingSetupStep::File", kFileStepFields);
        if (tagged->tag == "jsonMerge") {
            kind = WaitingSetupStep::Kind::json_merge;
            return read_record(tagged->body, "variant WaitingSetupStep::JsonMerge", kJsonMergeFields);
        }
        kind = WaitingSetupStep::Kind::toml_merge;
        return read_record(tagged->body, "variant WaitingSetupStep::TomlMerge", kTomlMergeFields);
    }();
    // The fault arose in the body left after the tag was taken out, so it is placed by the whole
    // step's node. A fault in the tag itself has already been returned unchanged.
    if (!step) return std::unexpected(json_read::placed_at_end(std::move(step.error()), node));
    // The record reader builds a fresh step whose kind is `file`, as no table has a row for the
    // kind. Without this line each merge step would pass for a file step with empty content.
    step->kind = kind;
    return step;
}
Read<std::vector<WaitingSetupStep>> read_steps(const Node& node) {
    return json_read::read_list<WaitingSetupStep>(node, read_step);
}

const std::array<Field<WaitingVerify>, 3> kVerifyFields{{
    {"command", required, &assign<&WaitingVerify::command, json_read::read_string>},
    {"args", defaulted, &assign<&WaitingVerify::args, json_read::read_strings>},
    {"contains", required, &assign<&WaitingVerify::contains, json_read::read_string>},
}};
Read<WaitingVerify> read_verify(const Node& node) {
    return read_record(node, "WaitingVerify", kVerifyFields);
}

// Only `file` must be given. Missing steps read as an empty list, while a missing `verify` stays
// absent, so "no check" differs from a check with empty texts.
const std::array<Field<WaitingSetup>, 7> kWaitingSetupFields{{
    {"file", required, &assign<&WaitingSetup::file, json_read::read_string>},
    {"workingFile", optional, &assign<&WaitingSetup::working_file, json_read::read_string>},
    {"errorFile", optional, &assign<&WaitingSetup::error_file, json_read::read_string>},
    {"promptFile", optional, &assign<&WaitingSetup::prompt_file, json_read::read_string>},
    {"sessionStatusFile", optional, &assign<&WaitingSetup::session_status_file, json_read::read_string>},
    {"steps", defaulted, &assign<&WaitingSetup::steps, read_steps>},
    {"verify", optional, &assign<&WaitingSetup::verify, read_verify>},
}};
// Serves both as a field of the whole profile and on its own in waiting_setup_from_value, so a
// change to its table affects both.
Read<WaitingSetup> read_waiting_setup(const Node& node) {
    return read_record(node, "WaitingSetup", kWaitingSetupFields);
}

// ---- MCP and graph-server vehicles ----

const std::array<Field<McpVehicle>, 4> kMcpFields{{
    {"args", defaulted, &assign<&McpVehicle::args, json_read::read_strings>},
    {"env", optional, &assign<&McpVehicle::env, json_read::read_string_map>},
    {"file", optional, &assign<&McpVehicle::file, json_read::read_string>},
    {"passesThread", optional, &assign<&McpVehicle::passes_thread, json_read::read_bool>},
}};
// `env` and `passesThread` keep "not given" apart from "given but empty" and "given as false", and
// the writer preserves that difference. An empty `args` list and a missing one read the same.
Read<McpVehicle> read_mcp(const Node& node) { return read_record(node, "McpVehicle", kMcpFields); }

// Steps and check use the same readers as the waiting set-up, so a step kind added for one is
// accepted in the other too.
const std::array<Field<McpGlobal>, 4> kMcpGlobalFields{{
    {"steps", defaulted, &assign<&McpGlobal::steps, read_steps>},
    {"verify", optional, &assign<&McpGlobal::verify, read_verify>},
    {"passesThread", optional, &assign<&McpGlobal::passes_thread, json_read::read_bool>},
    {"manual", defaulted, &assign<&McpGlobal::manual, json_read::read_strings>},
}};
Read<McpGlobal> read_mcp_global(const Node& node) { return read_record(node, "McpGlobal", kMcpGlobalFields); }

// The members of the MCP vehicle without `passesThread`, which would be skipped here as an unknown
// key.
const std::array<Field<GraphServerVehicle>, 3> kGraphFields{{
    {"args", defaulted, &assign<&GraphServerVehicle::args, json_read::read_strings>},
    {"env", optional, &assign<&GraphServerVehicle::env, json_read::read_string_map>},
    {"file", optional, &assign<&GraphServerVehicle::file, json_read::read_string>},
}};
Read<GraphServerVehicle> read_graph(const Node& node) {
    return read_record(node, "GraphServerVehicle", kGraphFields);
}

// ---- Instructions, resume, transcript, one-shot ----

// The one member of a variant (`args` or `name`), from the members after the tag or from the one
// position after it. A defaulted member may be missing; a required one may not.
template <class T>
Read<T> read_variant_member(const Node& body, std::string_view member, std::string_view variant,
                            bool defaulted, Read<T> (*reader)(const Node&)) {
    // In the array form the body holds what follows the tag. For a cwd strategy, ["cwd"] leaves no
    // item and gives the default empty list, while ["cwd", ["--last"]] leaves one, which goes to
    // the reader. For an id strategy, ["id"] is refused, because its member is not defaulted.
    if (body.kind == Node::Kind::array) {
        if (body.items.size() > 1)
            return std::unexpected(
                json_read::invalid_length(body.items.size(), "1 element in sequence", body.end));
        if (body.items.empty()) {
            if (defaulted) return T{};
            return std::unexpected(json_read::invalid_length(
                0, json_read::struct_with_elements("variant " + std::string(variant), 1), body.end));
        }
        return reader(body.items.front());
    }
    // Being set marks that the member was seen, even if its value was an empty list or text, so a
    // second occurrence is still caught.
    std::optional<T> value;
    for (const auto& m : body.members) {
        if (m.key != member) continue;
        // The repeat is refused before its value is read, so the message is about the doubled key
        // even when the second value is faulty too.
        if (value) return std::unexpected(json_read::duplicate_field(member, m.key_end));
        auto read = reader(m.value);
        if (!read) return std::unexpected(read.error());
        value = std::move(*read);
    }
    // Reached after all members were looked at. Unknown keys have been skipped, so a misspelt key
    // ends up here as a missing member.
    if (value) return std::move(*value);
    if (defaulted) return T{};
    return std::unexpected(json_read::missing_field(member, body.end));
}

constexpr std::array<std::string_view, 3> kInstructionKinds{"none", "arg", "env"};

// For "none" the body is not looked at, and the vehicle keeps its initial kind. Both other kinds
// insist on their member, though an empty list or text is accepted as its value.
Read<InstructionsVehicle> read_instructions(const Node& node) {
    auto tagged = json_read::read_tag(node, "InstructionsVehicle", kInstructionKinds);
    if (!tagged) return std::unexpected(tagged.error());
    InstructionsVehicle out;
    if (tagged->tag == "arg") {
        out.kind = InstructionsVehicle::Kind::arg;
        auto args = read_variant_member(tagged->body, "args", "InstructionsVehicle::Arg", false,
                                        json_read::read_strings);
        // The helper sees only the body, so its fault is placed by the whole node, as in
        // read_step.
        if (!args) return std::unexpected(json_read::placed_at_end(std::move(args.error()), node));
        out.args = std::move(*args);
    } else if (tagged->tag == "env") {
        out.kind = InstructionsVehicle::Kind::env;
        auto name = read_variant_member(tagged->body, "name", "InstructionsVehicle::Env", false,
                                        json_read::read_string);
        if (!name) return std::unexpected(json_read::placed_at_end(std::move(name.error()), node));
        out.name = std::move(*name);
    }
    return out;
}

constexpr std::array<std::string_view, 3> kResumeKinds{"none", "cwd", "id"};

// Both kinds that carry arguments share one path and differ in whether `args` may be missing: a
// cwd strategy without it reads as an empty list, an id strategy without it is refused.
Read<ResumeStrategy> read_resume(const Node& node) {
    auto tagged = json_read::read_tag(node, "ResumeStrategy", kResumeKinds);
    if (!tagged) return std::unexpected(tagged.error());
    ResumeStrategy out;
    if (tagged->tag == "none") return out;
    // "none" has returned above, so of the three listed tags only "cwd" and "id" are left, and one
    // flag is enough to tell them apart.
    const bool cwd = tagged->tag == "cwd";
    out.kind = cwd ? ResumeStrategy::Kind::cwd : ResumeStrategy::Kind::id;
    auto args = read_variant_member(tagged->body, "args", cwd ? "ResumeStrategy::Cwd" : "ResumeStrategy::Id",
                                    cwd, json_read::read_strings);
    if (!args) return std::unexpected(json_read::placed_at_end(std::move(args.error()), node));
    out.args = std::move(*args);
    return out;
}

// Any text is accepted as `format` and `dir`. The table does not compare them with the known
// formats or look for the leading "~/".
const std::array<Field<TranscriptSource>, 2> kTranscriptFields{{
    {"format", required, &assign<&TranscriptSource::format, json_read::read_string>},
    {"dir", required, &assign<&TranscriptSource::dir, json_read::read_string>},
}};
Read<TranscriptSource> read_transcript(const Node& node) {
    return read_record(node, "TranscriptSource", kTranscriptFields);
}

// An empty object is enough to declare a one-shot run, with no arguments. That differs from a
// profile without the key, whose `one_shot` stays absent.
const std::array<Field<OneShot>, 1> kOneShotFields{{
    {"args", defaulted, &assign<&OneShot::args, json_read::read_strings>},
}};
Read<OneShot> read_one_shot(const Node& node) { return read_record(node, "OneShot", kOneShotFields); }

// ---- The profile ----

const std::array<Field<AgentProfile>, 21> kProfileFields{{
    {"id", required, &assign<&AgentProfile::id, json_read::read_string>},
    {"name", required, &assign<&AgentProfile::name, json_read::read_string>},
    {"command", required, &assign<&AgentProfile::command, json_read::read_string>},
    {"args", defaulted, &assign<&AgentProfile::args, json_read::read_strings>},
    {"env", optional, &assign<&AgentProfile::env, json_read::read_string_map>},
    {"resume", required, &assign<&AgentProfile::resume, read_resume>},
    {"sessionIdFile", optional, &assign<&AgentProfile::session_id_file, json_read::read_string>},
    {"instructions", optional, &assign<&AgentProfile::instructions, read_instructions>},
    {"waitingFile", optional, &assign<&AgentProfile::waiting_file, json_read::read_string>},
    {"workingFile", optional, &assign<&AgentProfile::working_file, json_read::read_string>},
    {"errorFile", optional, &assign<&AgentProfile::error_file, json_read::read_string>},
    {"promptFile", optional, &assign<&AgentProfile::prompt_file, json_read::read_string>},
    {"sessionStatus", optional, &assign<&AgentProfile::session_status, read_status_source>},
    {"sessionSettings", optional, &assign<&AgentProfile::session_settings, read_settings>},
    {"waitingSetup", optional, &assign<&AgentProfile::waiting_setup, read_waiting_setup>},
    {"transcript", optional, &assign<&AgentProfile::transcript, read_transcript>},
    {"oneShot", optional, &assign<&AgentProfile::one_shot, read_one_shot>},
    {"startupScreen", optional, &assign<&AgentProfile::startup_screen, read_startup_screen>},
    {"graphServer", optional, &assign<&AgentProfile::graph_server, read_graph>},
    {"mcp", optional, &assign<&AgentProfile::mcp, read_mcp>},
    {"mcpGlobal", optional, &assign<&AgentProfile::mcp_global, read_mcp_global>},
}};

// Both public readers end here, one with a node parsed from text and one with a node made from a
// value. The fault is turned into its message at once, which each caller wraps in the same coded
// error. This is the only record read with LengthCount::elements, while the nested ones keep the
// default.
Expected<AgentProfile, std::string> read_profile(const Node& node) {
    auto profile = read_record(node, "AgentProfile", kProfileFields, LengthCount::elements);
    if (!profile) return std::unexpected(profile.error().text());
    return std::move(*profile);
}

// ---- Writing ----

ordered_json strings(const std::vector<std::string>& items) {
    // Starting from array() matters for an empty list: a default-made JSON value is null, which
    // would be written in place of [].
    auto out = ordered_json::array();
    for (const auto& item : items) out.push_back(item);
    return out;
}

ordered_json env_object(const EnvMap& env) {
    // The map hands out its names sorted and the ordered object keeps that order, so equal
    // environments give identical text. An empty map gives {}.
    auto out = ordered_json::object();
    for (const auto& [name, value] : env) out[name] = value;
    return out;
}

// Writes a present value even when it is empty, false or zero, and leaves out only an absent one.
// It serves texts, numbers and flags; nested records go through their own to_json, and lists
// through strings() or a loop.
template <class T>
void put(ordered_json& out, std::string_view key, const std::optional<T>& value) {
    if (value) out[std::string(key)] = *value;
}

// `showsFolder` is written even when false, so a profile read without it gains the key on its next
// save.
ordered_json to_json(const TrustQuestion& trust) {
    return ordered_json{{"question", trust.question},
                        {"accept", trust.accept},
                        {"reject", trust.reject},
                        {"showsFolder", trust.shows_folder}};
}

ordered_json to_json(const StartupScreen& screen) {
    ordered_json out = ordered_json::object();
    if (screen.trust) out["trust"] = to_json(*screen.trust);
    // `pointer`, `frame` and `edge` are plain strings, so empty is their only sign of absence. A
    // file that holds "pointer": "" therefore loses the key when it is saved, yet reads back as an
    // equal screen.
    if (!screen.pointer.empty()) out["pointer"] = screen.pointer;
    ordered_json ready{{"prompt", screen.ready.prompt}};
    if (!screen.ready.frame.empty()) ready["frame"] = screen.ready.frame;
    if (!screen.ready.edge.empty()) ready["edge"] = screen.ready.edge;
    out["ready"] = std::move(ready);
    put(out, "quietMs", screen.quiet_ms);
    put(out, "deadlineMs", screen.deadline_ms);
    return out;
}

// `values` is written as [] when empty, although the reader would also accept its absence.
ordered_json to_json(const SessionSetting& setting) {
    auto values = ordered_json::array();
    for (const auto& v : setting.values)
        values.push_back(ordered_json{{"value", v.value}, {"label", v.label}});
    return ordered_json{{"id", setting.id},
                        {"name", setting.name},
                        {"command", setting.command},
                        {"values", std::move(values)}};
}

ordered_json to_json(const SessionStatusSource& source) {
    ordered_json out = ordered_json::object();
    out["file"] = source.file;
    put(out, "model", source.model);
    put(out, "mode", source.mode);
    put(out, "contextUsed", source.context_used);
    put(out, "contextSize", source.context_size);
    put(out, "effort", source.effort);
    put(out, "workMs", source.work_ms);
    return out;
}

// Only the members of the step's own kind are written. Anything left in another kind's members,
// such as `content` in a merge step, is dropped.
ordered_json to_json(const WaitingSetupStep& step) {
    ordered_json out = ordered_json::object();
    switch (step.kind) {
        case WaitingSetupStep::Kind::file:
            out["kind"] = "file";
            out["path"] = step.path;
            out["content"] = step.content;
            break;
        case WaitingSetupStep::Kind::json_merge:
            out["kind"] = "jsonMerge";
            out["path"] = step.path;
            out["marker"] = step.marker;
            // The stored value is a plain JSON value whose objects are sorted by key, so its
            // members come out in key order and not in the order of the file they were read from.
            out["value"] = ordered_json(step.value);
            // An empty list is still written, because the reader keeps it apart from a missing
            // one.
            if (step.keep_foreign) out["keepForeign"] = strings(*step.keep_foreign);
            break;
        case WaitingSetupStep::Kind::toml_merge:
            out["kind"] = "tomlMerge";
            out["path"] = step.path;
            out["marker"] = step.marker;
            out["value"] = ordered_json(step.value);
            break;
    }
    return out;
}

ordered_json steps_json(const std::vector<WaitingSetupStep>& steps) {
    auto out = ordered_json::array();
    for (const auto& step : steps) out.push_back(to_json(step));
    return out;
}

ordered_json to_json(const WaitingVerify& verify) {
    return ordered_json{
        {"command", verify.command}, {"args", strings(verify.args)}, {"contains", verify.contains}};
}

// `steps` is written even when empty while an empty `manual` is left out. Both read back as empty
// lists, but the choice shapes the text that a profile's digest covers.
ordered_json to_json(const McpGlobal& global) {
    ordered_json out = ordered_json::object();
    out["steps"] = steps_json(global.steps);
    if (global.verify) out["verify"] = to_json(*global.verify);
    put(out, "passesThread", global.passes_thread);
    if (!global.manual.empty()) out["manual"] = strings(global.manual);
    return out;
}

// With nothing set the result is {}, which still tells a declared graph server from a profile that
// has none.
ordered_json to_json(const GraphServerVehicle& graph) {
    ordered_json out = ordered_json::object();
    if (!graph.args.empty()) out["args"] = strings(graph.args);
    if (graph.env) out["env"] = env_object(*graph.env);
    put(out, "file", graph.file);
    return out;
}

ordered_json to_json(const InstructionsVehicle& instructions) {
    switch (instructions.kind) {
        case InstructionsVehicle::Kind::none:
            // The library makes an object from a list whose items are all pairs that start with a
            // string, hence the double braces. Single braces would give the array ["kind","none"].
            return ordered_json{{"kind", "none"}};
        case InstructionsVehicle::Kind::arg:
            return ordered_json{{"kind", "arg"}, {"args", strings(instructions.args)}};
        case InstructionsVehicle::Kind::env:
            return ordered_json{{"kind", "env"}, {"name", instructions.name}};
    }
    // Each of the kinds returns inside the switch, so JSON null is given only for a value outside
    // the enum.
    return nullptr;
}

ordered_json to_json(const ResumeStrategy& resume) {
    switch (resume.kind) {
        case ResumeStrategy::Kind::none:
            return ordered_json{{"kind", "none"}};
        case ResumeStrategy::Kind::cwd: {
            ordered_json out{{"kind", "cwd"}};
            // Leaving out empty arguments is possible here because the reader defaults them for
            // cwd. For the id kind they are written even when empty, since the reader would refuse
            // that text without them.
            if (!resume.args.empty()) out["args"] = strings(resume.args);
            return out;
        }
        case ResumeStrategy::Kind::id:
            return ordered_json{{"kind", "id"}, {"args", strings(resume.args)}};
    }
    return nullptr;
}

nlohmann::json masked_env(nlohmann::json value) {
    if (auto env = value.find("env"); env != value.end() && env->is_object())
        for (auto& [name, text] : env->items()) text = kMaskedEnvValue;
    return value;
}

}  // namespace

Result<AgentProfile> agent_profile_from_json_text(std::string_view text) {
    // A file is read as text before it is parsed; bytes that are not UTF-8 are no profile.
    if (!app::is_valid_utf8(text))
        return std::unexpected(errors::profile_text_unreadable("the text is not valid UTF-8"));
    // Broken JSON is found here and a wrong shape in read_profile. Both give the same error code,
    // so only the message tells them apart.
    auto node = json_read::parse_text(text);
    if (!node) return std::unexpected(errors::profile_text_unreadable(node.error().text()));
    auto profile = read_profile(*node);
    if (!profile) return std::unexpected(errors::profile_text_unreadable(std::move(profile).error()));
    return std::move(*profile);
}

// A parsed value holds each key once, so the check for repeated members can only refuse a profile
// that comes in as text.
Result<AgentProfile> agent_profile_from_value(const nlohmann::json& value) {
    auto profile = read_profile(json_read::from_value(value));
    if (!profile) return std::unexpected(errors::profile_text_unreadable(std::move(profile).error()));
    return std::move(*profile);
}

// Takes the object that holds `waitingSetup`, not the set-up itself, and looks at no other member.
// A profile that is faulty elsewhere can therefore still yield its set-up. A null member counts as
// missing, and the reason for a failed read is dropped.
std::optional<WaitingSetup> waiting_setup_from_value(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    auto member = value.find("waitingSetup");
    if (member == value.end() || member->is_null()) return std::nullopt;
    auto setup = read_waiting_setup(json_read::from_value(*member));
    if (!setup) return std::nullopt;
    return std::move(*setup);
}

// A vehicle with nothing set is written as {}, which reads back as a present vehicle, unlike a
// profile without `mcp`. An `env` that is present but empty is kept as {}.
ordered_json to_json(const McpVehicle& vehicle) {
    ordered_json out = ordered_json::object();
    if (!vehicle.args.empty()) out["args"] = strings(vehicle.args);
    if (vehicle.env) out["env"] = env_object(*vehicle.env);
    put(out, "file", vehicle.file);
    put(out, "passesThread", vehicle.passes_thread);
    return out;
}

// `file` and `steps` are written in every case and the rest only when present, so a set-up without
// steps shows "steps": [].
ordered_json to_json(const WaitingSetup& setup) {
    ordered_json out = ordered_json::object();
    out["file"] = setup.file;
    put(out, "workingFile", setup.working_file);
    put(out, "errorFile", setup.error_file);
    put(out, "promptFile", setup.prompt_file);
    put(out, "sessionStatusFile", setup.session_status_file);
    out["steps"] = steps_json(setup.steps);
    if (setup.verify) out["verify"] = to_json(*setup.verify);
    return out;
}

// The order of these lines is the order of the text, because ordered_json keeps members as they
// were added. The profile's digest is taken over the compact form, so moving a line, or writing a
// member that was left out before, changes the digest of profiles whose content is the same.
ordered_json to_json(const AgentProfile& p) {
    ordered_json out = ordered_json::object();
    out["id"] = p.id;
    out["name"] = p.name;
    out["command"] = p.command;
    out["args"] = strings(p.args);
    if (p.env) out["env"] = env_object(*p.env);
    // Written for the kind `none` too, since the reader requires `resume`.
    out["resume"] = to_json(p.resume);
    put(out, "sessionIdFile", p.session_id_file);
    if (p.instructions) out["instructions"] = to_json(*p.instructions);
    put(out, "waitingFile", p.waiting_file);
    put(out, "workingFile", p.working_file);
    put(out, "errorFile", p.error_file);
    put(out, "promptFile", p.prompt_file);
    if (p.session_status) out["sessionStatus"] = to_json(*p.session_status);
    // An empty list of settings is written as [] and an absent one not at all, so the two stay
    // distinct when read back.
    if (p.session_settings) {
        auto settings = ordered_json::array();
        for (const auto& setting : *p.session_settings) settings.push_back(to_json(setting));
        out["sessionSettings"] = std::move(settings);
    }
    if (p.waiting_setup) out["waitingSetup"] = to_json(*p.waiting_setup);
    if (p.transcript)
        out["transcript"] = ordered_json{{"format", p.transcript->format}, {"dir", p.transcript->dir}};
    if (p.one_shot) out["oneShot"] = ordered_json{{"args", strings(p.one_shot->args)}};
    if (p.startup_screen) out["startupScreen"] = to_json(*p.startup_screen);
    if (p.graph_server) out["graphServer"] = to_json(*p.graph_server);
    if (p.mcp) out["mcp"] = to_json(*p.mcp);
    if (p.mcp_global) out["mcpGlobal"] = to_json(*p.mcp_global);
    return out;
}

std::string to_json_agent_profile(const AgentProfile& profile) { return app::to_wire(to_json(profile)); }

// Joins finished texts, so each item is byte for byte what to_json_agent_profile gives for that
// profile. Two profiles give [A,B], and an empty list gives [].
std::string write_agent_profiles_json(const std::vector<AgentProfile>& profiles) {
    std::string out = "[";
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        if (i > 0) out += ',';
        out += to_json_agent_profile(profiles[i]);
    }
    out += ']';
    return out;
}

std::string agent_profile_to_json_pretty(const AgentProfile& profile) {
    return to_json(profile).dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

// Goes through the ordered form, so the rules on which members are left out stay in one place.
nlohmann::json agent_profile_to_json_value(const AgentProfile& profile) {
    return nlohmann::json(to_json(profile));
}

// The profiles passed in are not changed: each is first turned into a fresh JSON value, and only
// that value is altered.
nlohmann::json agent_profiles_for_phone(const std::vector<AgentProfile>& profiles) {
    auto out = nlohmann::json::array();
    for (const auto& profile : profiles) out.push_back(masked_env(agent_profile_to_json_value(profile)));
    return out;
}

}  // namespace tarnwick::profiles
