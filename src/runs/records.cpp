/*
 * Converts runs between their records in memory, the JSON of runs.json, the summaries for the
 * front end and the payloads of run events. One builder writes a single run with or without its
 * binding, while a list of summaries is written straight to text and has to produce the same
 * members in the same order. Reading goes through field tables, from the file down to each run,
 * its kind, exit state and binding. The writers and the reader must agree on key names and on the
 * three exit states, or a saved file would not read back as it was.
 */
#include "runs/records.h"
#include "core/expected.h"

#include <array>

#include "core/json_read.h"
#include "core/uuid.h"

namespace tarnwick::app {

namespace {
// Tells a wrong type from an unknown name: a number is reported as not being a string, while
// "tests" for a kind gives "unknown variant `tests`, expected `test` or `drovik`".
template <class E, std::size_t N>
Result<E> decode_named(const nlohmann::json& value, std::optional<E> (*named)(std::string_view),
                       std::string_view expected) {
    if (!value.is_string()) return std::unexpected(errors::argument_invalid(invalid_type(value, "a string")));
    // get_ref avoids a copy but throws on any other type, so the string check has to come first.
    if (auto found = named(value.get_ref<const std::string&>())) return *found;
    return std::unexpected(errors::argument_invalid("unknown variant `" + value.get<std::string>() +
                                                    "`, expected " + std::string(expected)));
}
}  // namespace

// The expected text is written by hand and has to follow the names kind_from_name accepts.
Result<runs::RunKind> ArgDecoder<runs::RunKind>::decode(const nlohmann::json& value, std::string_view) {
    return decode_named<runs::RunKind, 2>(value, &runs::kind_from_name, "`test` or `drovik`");
}
Result<runs::RunMode> ArgDecoder<runs::RunMode>::decode(const nlohmann::json& value, std::string_view) {
    return decode_named<runs::RunMode, 3>(value, &runs::mode_from_name, "one of `fresh`, `resume`, `chain`");
}

}  // namespace tarnwick::app

namespace tarnwick::runs {

using nlohmann::json;

// Whatever is not a test is named "drovik", so a further kind would need its own branch here and
// in kind_from_name.
std::string_view kind_name(RunKind kind) { return kind == RunKind::test ? "test" : "drovik"; }
std::optional<RunKind> kind_from_name(std::string_view name) {
    if (name == "test") return RunKind::test;
    if (name == "drovik") return RunKind::drovik;
    return std::nullopt;
}
std::string_view mode_name(RunMode mode) {
    // Indexed by the enum value: resume is 1 and gives "resume", so the order must follow RunMode.
    constexpr std::array<std::string_view, 3> names{"fresh", "resume", "chain"};
    return names[static_cast<std::size_t>(mode)];
}
std::optional<RunMode> mode_from_name(std::string_view name) {
    if (name == "fresh") return RunMode::fresh;
    if (name == "resume") return RunMode::resume;
    if (name == "chain") return RunMode::chain;
    return std::nullopt;
}

namespace {

// read_binding requires all four of these keys, so a key renamed here alone would make the stored
// file unreadable.
ojson binding_json(const DossierBinding& binding) {
    ojson out = ojson::object();
    out["runId"] = binding.run_id;
    out["relativeDirectory"] = binding.relative_directory;
    out["identitySource"] = binding.identity_source;
    out["identityMetadataSha256"] = binding.identity_metadata_sha256;
    return out;
}

// ojson keeps insertion order, so the order of these assignments is the order in the output. An
// optional member without a value is left out rather than written as null.
ojson run_json(const RunRecord& run, bool with_binding) {
    ojson out = ojson::object();
    out["ordinal"] = run.ordinal;
    out["threadId"] = run.thread_id;
    out["kind"] = kind_name(run.kind);
    out["root"] = run.root;
    if (run.identifier) out["identifier"] = *run.identifier;
    if (run.task_id) out["taskId"] = *run.task_id;
    out["startedAt"] = run.started_at;
    // The outer optional decides whether the key appears, the inner one what it holds: a live run
    // has no exitCode, one ended without a code has null, one ended with 0 has 0.
    if (run.exit) out["exitCode"] = *run.exit ? ojson(**run.exit) : ojson(nullptr);
    if (run.run_key) out["runKey"] = *run.run_key;
    if (with_binding && run.dossier) out["dossierBinding"] = binding_json(*run.dossier);
    return out;
}

using app::json_read::Fault;
using app::json_read::Field;
using app::json_read::Node;
using app::json_read::Read;
namespace jr = app::json_read;

Read<DossierBinding> read_binding(const Node& node) {
    using R = DossierBinding;
    static const std::array<Field<R>, 4> fields{{
        {"runId", jr::Presence::required, &jr::assign<&R::run_id, jr::read_string>},
        {"relativeDirectory", jr::Presence::required, &jr::assign<&R::relative_directory, jr::read_string>},
        {"identitySource", jr::Presence::required, &jr::assign<&R::identity_source, jr::read_string>},
        {"identityMetadataSha256", jr::Presence::required,
         &jr::assign<&R::identity_metadata_sha256, jr::read_string>},
    }};
    return jr::read_struct<R>(node, "DossierBinding", std::span<const Field<R>>(fields));
}

// Sets the member itself instead of returning a value, because a name that was read may still be
// unknown and needs its own fault, placed at the end of the node.
Expected<void, Fault> read_kind(const Node& node, RunRecord& run) {
    auto name = jr::read_string(node);
    if (!name) return std::unexpected(name.error());
    auto kind = kind_from_name(*name);
    if (!kind)
        return std::unexpected(
            Fault{"unknown variant `" + *name + "`, expected `test` or `drovik`", node.end});
    run.kind = *kind;
    return {};
}

// Three states kept as written: absent (not ended), null (ended without a code), a code; so that
// rewriting the file for another run keeps this one's null.
Expected<void, Fault> read_exit(const Node& node, RunRecord& run) {
    if (node.is_null()) {
        // The outer optional must hold an empty inner one; a plain nullopt would mean that the run
        // has not ended.
        run.exit = ExitState(std::optional<std::int32_t>{});
        return {};
    }
    // Read at 64 bits first, so that 3000000000 reaches the range check and is refused instead of
    // being wrapped by the cast.
    auto code = jr::read_i64(node);
    if (!code) return std::unexpected(code.error());
    if (*code < INT32_MIN || *code > INT32_MAX)
        return std::unexpected(
            Fault{"invalid value: integer `" + std::to_string(*code) + "`, expected i32", node.end});
    run.exit = ExitState(std::optional<std::int32_t>(static_cast<std::int32_t>(*code)));
    return {};
}

Read<RunRecord> read_run(const Node& node) {
    using R = RunRecord;
    // exitCode is defaulted and not optional because null has a meaning there: an optional
    // member's null is skipped and would never reach read_exit.
    static const std::array<Field<R>, 10> fields{{
        {"ordinal", jr::Presence::required, &jr::assign<&R::ordinal, jr::read_u64>},
        {"threadId", jr::Presence::required, &jr::assign<&R::thread_id, jr::read_string>},
        {"kind", jr::Presence::required, &read_kind},
        {"root", jr::Presence::required, &jr::assign<&R::root, jr::read_string>},
        {"identifier", jr::Presence::optional, &jr::assign<&R::identifier, jr::read_string>},
        {"taskId", jr::Presence::optional, &jr::assign<&R::task_id, jr::read_u64>},
        {"startedAt", jr::Presence::required, &jr::assign<&R::started_at, jr::read_string>},
        {"exitCode", jr::Presence::defaulted, &read_exit},
        {"runKey", jr::Presence::optional, &jr::assign<&R::run_key, jr::read_string>},
        {"dossierBinding", jr::Presence::optional, &jr::assign<&R::dossier, read_binding>},
    }};
    return jr::read_struct<R>(node, "PersistedRun", std::span<const Field<R>>(fields));
}

Read<std::vector<RunRecord>> read_runs(const Node& node) { return jr::read_list<RunRecord>(node, read_run); }

}  // namespace

ojson to_stored_json(const RunRecord& run) { return run_json(run, true); }

namespace {
// dump adds the quotes and escapes; the replace handler puts U+FFFD for invalid UTF-8, where the
// default handler would throw.
void append_string(std::string& out, std::string_view text) {
    out += json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}
}  // namespace

// Must match run_json without the binding, key for key and in the same order; a member added there
// has to be added here too. An empty list gives "[]".
std::string summaries_text(const std::vector<RunRecord>& runs) {
    std::string out = "[";
    // An estimate of 200 bytes a run plus the two brackets; longer runs just make the string grow.
    out.reserve(runs.size() * 200 + 2);
    for (const auto& run : runs) {
        // The text starts as "[" with size 1, so a comma goes before every run but the first.
        if (out.size() > 1) out += ',';
        out += "{\"ordinal\":" + std::to_string(run.ordinal) + ",\"threadId\":";
        append_string(out, run.thread_id);
        // The kind needs no escaping, since kind_name returns one of two fixed words.
        out += ",\"kind\":\"";
        out += kind_name(run.kind);
        out += "\",\"root\":";
        append_string(out, run.root);
        if (run.identifier) {
            out += ",\"identifier\":";
            append_string(out, *run.identifier);
        }
        if (run.task_id) out += ",\"taskId\":" + std::to_string(*run.task_id);
        out += ",\"startedAt\":";
        append_string(out, run.started_at);
        if (run.exit)
            out += ",\"exitCode\":" + (*run.exit ? std::to_string(**run.exit) : std::string("null"));
        if (run.run_key) {
            out += ",\"runKey\":";
            append_string(out, *run.run_key);
        }
        out += '}';
    }
    out += ']';
    return out;
}
ojson to_summary_json(const RunRecord& run) { return run_json(run, false); }

// next is stored apart from the runs, so the numbering goes on from it even when the list is
// empty.
ojson to_json(const Persisted& persisted) {
    ojson out = ojson::object();
    out["next"] = persisted.next;
    ojson runs = ojson::array();
    for (const auto& run : persisted.runs) runs.push_back(to_stored_json(run));
    out["runs"] = std::move(runs);
    return out;
}

// Both members are defaulted, so {} reads as next 0 with no runs.
Read<Persisted> read_persisted(const Node& node) {
    using R = Persisted;
    static const std::array<Field<R>, 2> fields{{
        {"next", jr::Presence::defaulted, &jr::assign<&R::next, jr::read_u64>},
        {"runs", jr::Presence::defaulted, &jr::assign<&R::runs, read_runs>},
    }};
    return jr::read_struct<R>(node, "RunsFile", std::span<const Field<R>>(fields));
}

// data_json is spliced in without escaping or checking, so text that is not valid JSON would break
// the whole payload. Ordinal 7, thread "a", kind test and data "ok" with its quotes give
// {"ordinal":7,"threadId":"a","kind":"test","data":"ok"}.
std::string run_output_payload(std::uint64_t ordinal, std::string_view thread_id, RunKind kind,
                               std::string_view data_json) {
    std::string out = "{\"ordinal\":" + std::to_string(ordinal) + ",\"threadId\":" +
                      json(thread_id).dump(-1, ' ', false, json::error_handler_t::replace) + ",\"kind\":\"" +
                      std::string(kind_name(kind)) + "\",\"data\":";
    out.append(data_json);
    out.push_back('}');
    return out;
}

// A single optional is enough here, because the event itself says that the run has ended.
ojson run_exit_payload(std::uint64_t ordinal, std::string_view thread_id, RunKind kind,
                       std::optional<std::int32_t> code) {
    ojson out = ojson::object();
    out["ordinal"] = ordinal;
    out["threadId"] = thread_id;
    out["kind"] = kind_name(kind);
    out["code"] = code ? ojson(*code) : ojson(nullptr);
    return out;
}

// The 36 characters of a UUID lose their 4 hyphens, which leaves 32.
std::string new_key() {
    std::string key;
    for (char c : app::random_uuid_v4())
        if (c != '-') key.push_back(c);
    return key;
}

}  // namespace tarnwick::runs
