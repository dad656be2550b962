#include "runs/records.h"

#include <array>

#include "core/uuid.h"

namespace tarnwick::app {

namespace {
template <class E, std::size_t N>
std::expected<E, std::string> decode_named(const nlohmann::json& value,
                                           std::optional<E> (*named)(std::string_view),
                                           std::string_view expected) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    if (auto found = named(value.get_ref<const std::string&>())) return *found;
    return std::unexpected("unknown variant `" + value.get<std::string>() + "`, expected " +
                           std::string(expected));
}
}  // namespace

std::expected<runs::RunKind, std::string> ArgDecoder<runs::RunKind>::decode(const nlohmann::json& value,
                                                                            std::string_view) {
    return decode_named<runs::RunKind, 2>(value, &runs::kind_from_name, "`test` or `drovik`");
}
std::expected<runs::RunMode, std::string> ArgDecoder<runs::RunMode>::decode(const nlohmann::json& value,
                                                                            std::string_view) {
    return decode_named<runs::RunMode, 3>(value, &runs::mode_from_name, "one of `fresh`, `resume`, `chain`");
}

}  // namespace tarnwick::app

namespace tarnwick::runs {

using nlohmann::json;

std::string_view kind_name(RunKind kind) { return kind == RunKind::test ? "test" : "drovik"; }
std::optional<RunKind> kind_from_name(std::string_view name) {
    if (name == "test") return RunKind::test;
    if (name == "drovik") return RunKind::drovik;
    return std::nullopt;
}
std::string_view mode_name(RunMode mode) {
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

ojson binding_json(const DossierBinding& binding) {
    ojson out = ojson::object();
    out["runId"] = binding.run_id;
    out["relativeDirectory"] = binding.relative_directory;
    out["identitySource"] = binding.identity_source;
    out["identityMetadataSha256"] = binding.identity_metadata_sha256;
    return out;
}

ojson run_json(const RunRecord& run, bool with_binding) {
    ojson out = ojson::object();
    out["ordinal"] = run.ordinal;
    out["threadId"] = run.thread_id;
    out["kind"] = kind_name(run.kind);
    out["root"] = run.root;
    if (run.identifier) out["identifier"] = *run.identifier;
    if (run.task_id) out["taskId"] = *run.task_id;
    out["startedAt"] = run.started_at;
    if (run.exit) out["exitCode"] = *run.exit ? ojson(**run.exit) : ojson(nullptr);
    if (run.run_key) out["runKey"] = *run.run_key;
    if (with_binding && run.dossier) out["dossierBinding"] = binding_json(*run.dossier);
    return out;
}

std::string wrong(std::string_view key, const json& value, std::string_view expected) {
    return "`" + std::string(key) + "`: " + app::stored_invalid_type(value, expected);
}

// Pulls one member: missing and required is a fault; `null` counts as absent for optional ones.
template <class T>
std::expected<std::optional<T>, std::string> member(const json& object, std::string_view key, bool required) {
    auto it = object.find(key);
    if (it == object.end() || (!required && it->is_null())) {
        if (required) return std::unexpected("missing field `" + std::string(key) + "`");
        return std::optional<T>{};
    }
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) return std::unexpected(wrong(key, *it, "a string"));
        return std::optional<T>(it->get<std::string>());
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        if (!it->is_number_unsigned()) return std::unexpected(wrong(key, *it, "an unsigned integer"));
        return std::optional<T>(it->get<std::uint64_t>());
    } else {
        static_assert(std::is_same_v<T, std::int32_t>);
        if (!it->is_number_integer()) return std::unexpected(wrong(key, *it, "an integer"));
        const auto wide = it->get<std::int64_t>();
        if (wide < INT32_MIN || wide > INT32_MAX) return std::unexpected(wrong(key, *it, "a 32-bit integer"));
        return std::optional<T>(static_cast<std::int32_t>(wide));
    }
}

#define RUNS_TAKE(var, type, key, required)                      \
    auto var##_read = member<type>(value, key, required);        \
    if (!var##_read) return std::unexpected(var##_read.error()); \
    auto var = std::move(*var##_read)

std::expected<DossierBinding, std::string> read_binding(const json& value) {
    if (!value.is_object()) return std::unexpected(app::stored_invalid_type(value, "an object"));
    RUNS_TAKE(run_id, std::string, "runId", true);
    RUNS_TAKE(relative, std::string, "relativeDirectory", true);
    RUNS_TAKE(source, std::string, "identitySource", true);
    RUNS_TAKE(digest, std::string, "identityMetadataSha256", true);
    return DossierBinding{*run_id, *relative, *source, *digest};
}

}  // namespace

ojson to_stored_json(const RunRecord& run) { return run_json(run, true); }

namespace {
void append_string(std::string& out, std::string_view text) {
    out += json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}
}  // namespace

std::string summaries_text(const std::vector<RunRecord>& runs) {
    std::string out = "[";
    out.reserve(runs.size() * 200 + 2);
    for (const auto& run : runs) {
        if (out.size() > 1) out += ',';
        out += "{\"ordinal\":" + std::to_string(run.ordinal) + ",\"threadId\":";
        append_string(out, run.thread_id);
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

std::expected<RunRecord, std::string> read_stored_run(const json& value) {
    if (!value.is_object()) return std::unexpected(app::stored_invalid_type(value, "an object"));
    RunRecord run;
    RUNS_TAKE(ordinal, std::uint64_t, "ordinal", true);
    RUNS_TAKE(thread_id, std::string, "threadId", true);
    RUNS_TAKE(kind, std::string, "kind", true);
    RUNS_TAKE(root, std::string, "root", true);
    RUNS_TAKE(identifier, std::string, "identifier", false);
    RUNS_TAKE(task_id, std::uint64_t, "taskId", false);
    RUNS_TAKE(started_at, std::string, "startedAt", true);
    // Kept three-way as written, so that rewriting the file for another run keeps this one's null.
    const auto code_at = value.find("exitCode");
    const bool ended_without_code = code_at != value.end() && code_at->is_null();
    RUNS_TAKE(code, std::int32_t, "exitCode", false);
    RUNS_TAKE(run_key, std::string, "runKey", false);
    auto parsed_kind = kind_from_name(*kind);
    if (!parsed_kind) return std::unexpected("unknown kind `" + *kind + "`");
    run.ordinal = *ordinal;
    run.thread_id = std::move(*thread_id);
    run.kind = *parsed_kind;
    run.root = std::move(*root);
    run.identifier = std::move(identifier);
    run.task_id = task_id;
    run.started_at = std::move(*started_at);
    if (code || ended_without_code) run.exit = ExitState(code);
    run.run_key = std::move(run_key);
    if (auto it = value.find("dossierBinding"); it != value.end() && !it->is_null()) {
        auto binding = read_binding(*it);
        if (!binding) return std::unexpected("`dossierBinding`: " + binding.error());
        run.dossier = std::move(*binding);
    }
    return run;
}

ojson to_json(const Persisted& persisted) {
    ojson out = ojson::object();
    out["next"] = persisted.next;
    ojson runs = ojson::array();
    for (const auto& run : persisted.runs) runs.push_back(to_stored_json(run));
    out["runs"] = std::move(runs);
    return out;
}

std::expected<Persisted, std::string> read_persisted(const json& value) {
    if (!value.is_object()) return std::unexpected(app::stored_invalid_type(value, "an object"));
    Persisted persisted;
    RUNS_TAKE(next, std::uint64_t, "next", false);
    persisted.next = next.value_or(0);
    if (auto it = value.find("runs"); it != value.end() && !it->is_null()) {
        if (!it->is_array()) return std::unexpected(wrong("runs", *it, "an array"));
        persisted.runs.reserve(it->size());
        for (std::size_t i = 0; i < it->size(); ++i) {
            auto run = read_stored_run((*it)[i]);
            if (!run) return std::unexpected("runs[" + std::to_string(i) + "]: " + run.error());
            persisted.runs.push_back(std::move(*run));
        }
    }
    return persisted;
}

#undef RUNS_TAKE

std::string run_output_payload(std::uint64_t ordinal, std::string_view thread_id, RunKind kind,
                               std::string_view data_json) {
    std::string out = "{\"ordinal\":" + std::to_string(ordinal) + ",\"threadId\":" +
                      json(thread_id).dump(-1, ' ', false, json::error_handler_t::replace) + ",\"kind\":\"" +
                      std::string(kind_name(kind)) + "\",\"data\":";
    out.append(data_json);
    out.push_back('}');
    return out;
}

ojson run_exit_payload(std::uint64_t ordinal, std::string_view thread_id, RunKind kind,
                       std::optional<std::int32_t> code) {
    ojson out = ojson::object();
    out["ordinal"] = ordinal;
    out["threadId"] = thread_id;
    out["kind"] = kind_name(kind);
    out["code"] = code ? ojson(*code) : ojson(nullptr);
    return out;
}

std::string new_key() {
    std::string key;
    for (char c : app::random_uuid_v4())
        if (c != '-') key.push_back(c);
    return key;
}

}  // namespace tarnwick::runs
