/*
 * Reads and extends the stored set of launched roots. Text is parsed strictly into a record, and a
 * record that does not parse is set aside so that reading goes on with an empty set. Marking a
 * root reads the set, adds to it and rewrites the file, all under one process-wide lock.
 */
#include "uistate/launched.h"
#include "core/expected.h"

#include <mutex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/broken_record.h"
#include "core/command_call.h"
#include "core/error_log.h"
#include "core/folders.h"
#include "core/json_strict.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"

namespace tarnwick::uistate {

namespace {

using nlohmann::json;
using Fail = std::unexpected<std::string>;

// One item that is not a string fails the whole list; repeated roots collapse into one.
Expected<LaunchedRoots, std::string> read_used(const json& value) {
    if (!value.is_array()) return Fail(app::invalid_type(value, "a sequence"));
    LaunchedRoots out;
    for (const auto& item : value) {
        if (!item.is_string()) return Fail(app::invalid_type(item, "a string"));
        out.insert(item.get<std::string>());
    }
    return out;
}

// Recordings of several sessions read, add and replace one at a time, so none drops another's root.
std::mutex& recording_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

Result<fs::path> launched_path() { return TRY(app::ui_state_dir()) / "launched.json"; }

namespace {

// The record's own reader words its faults as text.
Expected<Launched, std::string> launched_from_text(std::string_view text) {
    auto parsed = app::parse_refusing_duplicates<json>(
        text,
        [](const app::KeyPlace& place, std::string_view key) { return place.depth == 1 && key == "used"; },
        app::kStoredFileLimits, "the record");
    if (!parsed) return Fail(std::move(parsed.error()));
    const json& value = *parsed;
    Launched out;
    if (value.is_object()) {
        // A record without `used` is valid and gives an empty set; other keys are ignored.
        if (auto used = value.find("used"); used != value.end()) {
            auto roots = read_used(*used);
            if (!roots) return Fail(roots.error());
            out.used = std::move(*roots);
        }
        return out;
    }
    if (value.is_array()) {
        // The list form holds the set as its only element: `[]` gives no roots, `[["a"]]` gives
        // one, and `["a"]` fails because its element is not a list.
        if (value.size() > 1)
            return Fail("invalid length " + std::to_string(value.size()) +
                        ", expected struct Launched with 1 element");
        if (!value.empty()) {
            auto roots = read_used(value[0]);
            if (!roots) return Fail(roots.error());
            out.used = std::move(*roots);
        }
        return out;
    }
    return Fail(app::invalid_type(value, "struct Launched"));
}

}  // namespace

Result<Launched> read_launched_record(std::string_view text) {
    auto record = launched_from_text(text);
    if (!record) return std::unexpected(errors::record_unreadable(std::move(record).error()));
    return std::move(*record);
}

LaunchedRoots read_launched_roots(const fs::path& file) {
    auto bytes = app::read_stored_file(file);
    if (!bytes || !app::is_valid_utf8(*bytes)) return {};
    auto record = read_launched_record(*bytes);
    if (!record) {
        // Setting the file aside happens while the message is built, because the notice includes
        // its result.
        app::log_error("[launched] " +
                       app::set_aside_notice(file, record.error().message(), app::set_aside_broken(file)) +
                       ", starting fresh");
        return {};
    }
    return std::move(record->used);
}

Result<void> mark_root_launched(const fs::path& file, const fs::path& root) {
    // Taken before the read, not just around the write: two calls that both read the old set would
    // each write it back without the other's root.
    std::lock_guard hold(recording_lock());
    auto roots = read_launched_roots(file);
    // Converted first, so the text compared is the text stored, and JSON output needs valid UTF-8.
    // A root already present ends the call before any folder or file is touched.
    if (!roots.insert(app::to_valid_utf8(root.string())).second) return {};
    if (file.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        if (ec) return std::unexpected(app_error_from_io(ec));
    }
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    // The whole set is written back: with `a` stored, marking `b` writes `{"used": ["a", "b"]}`.
    record["used"] = roots;
    return app::save_json_atomic(file, record);
}

}  // namespace tarnwick::uistate
