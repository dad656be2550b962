/*
 * Works out which `quorrel` a session would find and keeps the answer in one JSON file per thread.
 * spawn_engine_record_thread runs resolve_engine_record and then write_engine_record in the
 * background; read_engine_record later decodes the file. Writer and reader share record_file for
 * the path, and the field names in to_json and decode must stay in step, or stored records stop
 * being readable.
 */
#include "engine/engine_record.h"
#include "core/expected.h"

#include <cstdlib>
#include <thread>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/json_strict.h"
#include "core/panic.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "core/utf8.h"
#include "engine/driver.h"
#include "platform/process.h"

namespace tarnwick::governance {

namespace {

using nlohmann::ordered_json;

// An absent value is written as an explicit null, so the key is present in each record;
// optional_text reads null back as none.
ordered_json text_or_null(const std::optional<std::string>& text) {
    return text ? ordered_json(*text) : ordered_json(nullptr);
}

// The PATH the session's child would search: the last PATH of its variables, else ours (empty
// when there is none).
std::string searched_path(const platform::EnvEntries& merged) {
    std::optional<std::string> path;
    for (const auto& [name, value] : merged)
        if (name == "PATH") path = value;
    return path.value_or("");
}

// The session's variables win. Every earlier entry of the same name is erased before the new one
// is appended, so our PATH=/usr/bin and the session's PATH=/opt/bin leave one entry, /opt/bin. If
// the session names a variable twice, its last value stays.
platform::EnvEntries merged_environment(const platform::EnvEntries& session_env) {
    platform::EnvEntries merged = platform::current_environment();
    for (const auto& [name, value] : session_env) {
        std::erase_if(merged, [&](const auto& entry) { return entry.first == name; });
        merged.emplace_back(name, value);
    }
    return merged;
}

// Runs the very file that was found, not the name, so the version belongs to the recorded path.
// Nothing is cached, unlike in engine_version, because the answer may depend on the session's
// environment.
std::optional<std::string> probe_version(const fs::path& program, const platform::EnvEntries& merged) {
    platform::SpawnOptions options{.argv = {program.string(), "--version"}};
    // The merged list already holds our own variables, so inheriting them again is switched off
    // and the child gets just this list, minus entries that are not valid UTF-8.
    options.env.inherit = false;
    for (const auto& entry : merged)
        if (app::is_valid_utf8(entry.first) && app::is_valid_utf8(entry.second))
            options.env.set.push_back(entry);
    auto run = platform::run_and_capture_within(options, {.time = kVersionLimit, .output_bytes = 1u << 20});
    if (!run || run->timed_out || run->too_much_output || !run->status.success()) return std::nullopt;
    std::string version = app::trimmed(app::to_valid_utf8(run->out));
    if (version.empty()) return std::nullopt;
    return version;
}

// The id becomes part of a file name, so one such as "../x" is refused before any file is touched;
// "abc" gives engines/abc.json.
Result<fs::path> record_file(std::string_view thread_id) {
    const fs::path folder = TRY(app::ui_state_dir()) / "engines";
    if (!app::is_single_component(thread_id))
        return std::unexpected(errors::io_error("'" + std::string(thread_id) +
                                                "' cannot name an engine record: the path would leave " +
                                                folder.string()));
    return folder / (std::string(thread_id) + ".json");
}

std::string unreadable(const fs::path& file, std::string_view why) {
    return "the engine record at " + file.string() + " could not be read: " + std::string(why);
}

// A missing field and a null both mean none, but any other type is an error, so a damaged record
// is not mistaken for one without the value.
Expected<std::optional<std::string>, std::string> optional_text(const nlohmann::json& object,
                                                                std::string_view name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return std::unexpected("`" + std::string(name) + "` is not a string or null");
    return std::optional<std::string>(it->get<std::string>());
}

// Null is refused here like any other type that is not a string; an empty string passes.
Expected<std::string, std::string> required_text(const nlohmann::json& object, std::string_view name) {
    auto it = object.find(name);
    if (it == object.end()) return std::unexpected("missing field `" + std::string(name) + "`");
    if (!it->is_string()) return std::unexpected("`" + std::string(name) + "` is not a string");
    return it->get<std::string>();
}

// Checks field by field and stops at the first problem, whose text ends up in the message
// read_engine_record gives. Keys it does not ask for are ignored.
Expected<EngineRecord, std::string> decode(std::string_view text) {
    auto value = app::parse_refusing_duplicates<nlohmann::json>(
        text, [](const app::KeyPlace&, std::string_view) { return true; }, app::kStoredFileLimits,
        "the engine record");
    if (!value) return std::unexpected(value.error());
    if (!value->is_object()) return std::unexpected("the record is not a JSON object");
    EngineRecord record;
    auto thread_id = required_text(*value, "threadId");
    if (!thread_id) return std::unexpected(thread_id.error());
    record.thread_id = *thread_id;
    auto resolved_at = required_text(*value, "resolvedAt");
    if (!resolved_at) return std::unexpected(resolved_at.error());
    record.resolved_at = *resolved_at;
    auto environment = value->find("environment");
    if (environment == value->end()) return std::unexpected("missing field `environment`");
    if (!environment->is_object()) return std::unexpected("`environment` is not an object");
    auto profile = required_text(*environment, "profile");
    if (!profile) return std::unexpected(profile.error());
    record.profile = *profile;
    auto source = required_text(*environment, "pathSource");
    if (!source) return std::unexpected(source.error());
    // Only the two words to_json writes are accepted; otherwise any misspelling would quietly
    // become "inherited" through the comparison below. `outcome` is treated the same way.
    if (*source != "profile" && *source != "inherited")
        return std::unexpected("unknown `pathSource` `" + *source + "`");
    record.path_from_profile = *source == "profile";
    auto outcome = required_text(*value, "outcome");
    if (!outcome) return std::unexpected(outcome.error());
    if (*outcome != "resolved" && *outcome != "unresolved")
        return std::unexpected("unknown `outcome` `" + *outcome + "`");
    record.resolved = *outcome == "resolved";
    // Pairs each optional field's key with the member it fills. A new optional text field needs a
    // pair here and a line in to_json.
    for (auto [name, member] :
         {std::pair{"path", &EngineRecord::path}, std::pair{"version", &EngineRecord::version},
          std::pair{"searched", &EngineRecord::searched}}) {
        auto read = optional_text(*value, name);
        if (!read) return std::unexpected(read.error());
        record.*member = *read;
    }
    return record;
}

}  // namespace

ordered_json to_json(const EngineRecord& record) {
    ordered_json out;
    out["threadId"] = record.thread_id;
    out["resolvedAt"] = record.resolved_at;
    out["environment"] = {{"profile", record.profile},
                          {"pathSource", record.path_from_profile ? "profile" : "inherited"}};
    out["outcome"] = record.resolved ? "resolved" : "unresolved";
    out["path"] = text_or_null(record.path);
    out["version"] = text_or_null(record.version);
    out["searched"] = text_or_null(record.searched);
    return out;
}

// The `replace` handler turns invalid UTF-8 into the replacement character where the default would
// throw; the thread id and profile reach this point unrepaired.
std::string engine_record_text(const EngineRecord& record) {
    return to_json(record).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A found tool fills `path` and perhaps `version`, a missing one fills `searched`. A tool that
// does not tell its version still counts as resolved, with `version` none.
EngineRecord resolve_engine_record(std::string_view thread_id, std::string_view profile_id,
                                   const platform::EnvEntries& session_env) {
    EngineRecord record{.thread_id = std::string(thread_id),
                        .resolved_at = app::current_utc_stamp(),
                        .profile = std::string(profile_id)};
    // Names are told apart by case here, as the child's environment tells them.
    record.path_from_profile =
        std::ranges::any_of(session_env, [](const auto& entry) { return entry.first == "PATH"; });
    const platform::EnvEntries merged = merged_environment(session_env);
    const std::string path = searched_path(merged);
    // The lookup uses the raw PATH bytes; only the copies kept in the record are repaired, since a
    // repaired path might no longer name the real file.
    auto found = platform::find_program_in_path(kEngineName, path);
    if (!found) {
        record.searched = app::to_valid_utf8(path);
        return record;
    }
    record.resolved = true;
    record.path = app::to_valid_utf8(found->string());
    record.version = probe_version(*found, merged);
    return record;
}

Result<fs::path> write_engine_record(const EngineRecord& record) {
    const fs::path file = TRY(record_file(record.thread_id));
    std::string text;
    // Encoding can still throw, and callers expect a Result, so the exception becomes an ioError.
    // The text is complete before saving starts, so a failure here leaves an existing record as it
    // was.
    try {
        text = engine_record_text(record);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(
            errors::io_error(std::string("the engine record could not be encoded: ") + e.what()));
    }
    TRY_VOID(app::save_text_atomic(file, text));
    return file;
}

Result<std::optional<EngineRecord>> read_engine_record(std::string_view thread_id) {
    const fs::path file = TRY(record_file(thread_id));
    auto bytes = app::read_stored_file(file);
    if (!bytes) {
        // No file is the normal state of a thread whose record was never written, so it is none.
        // Other read failures stay errors, which keeps an unreadable record from looking like an
        // absent one.
        if (bytes.error() == std::errc::no_such_file_or_directory) return std::optional<EngineRecord>{};
        return std::unexpected(errors::io_error(unreadable(file, bytes.error().message())));
    }
    auto record = decode(*bytes);
    if (!record) return std::unexpected(errors::io_error(unreadable(file, record.error())));
    return std::optional<EngineRecord>(std::move(*record));
}

// Returns at once and tells the caller nothing about the outcome. The arguments are taken by value
// and moved into the closure, because the detached thread may outlive the caller's strings.
void spawn_engine_record_thread(std::string thread_id, std::string profile_id,
                                platform::EnvEntries session_env) {
    try {
        std::thread([thread_id = std::move(thread_id), profile_id = std::move(profile_id),
                     env = std::move(session_env)] {
            platform::set_thread_name("record-engine");
            // An exception leaving a thread's function would end the whole process, so the work
            // runs inside the guard.
            app::run_guarded(
                [&] {
                    auto written = write_engine_record(resolve_engine_record(thread_id, profile_id, env));
                    if (!written)
                        app::log_error("[engine] the engine record of thread '" + thread_id +
                                       "' could not be written: " + written.error().message());
                },
                "the engine record thread");
        }).detach();
    } catch (const std::system_error&) {
        // std::thread throws when the system gives no thread; the session goes on without a
        // record. The id has already been moved into the closure, so this message cannot name it.
        app::log_error("[engine] the engine record thread could not be started");
    }
}

}  // namespace tarnwick::governance
