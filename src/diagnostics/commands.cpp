/*
 * Turns the front end's JSON records into diagnostic log entries and saves exported lines to a
 * file. Records are first decoded strictly, where one fault fails the batch, and then recorded
 * leniently, where unknown kinds and nested values are dropped. An export runs in two stages, the
 * save dialog and then a blocking job that writes the file, and its outcome reaches the caller
 * through a single callback.
 */
#include "diagnostics/commands.h"
#include "core/expected.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>

#include "core/log.h"
#include "core/log_record.h"

namespace tarnwick::diagnostics {
namespace {

using nlohmann::json;

struct AcceptedKind {
    std::string_view kind;
    // Handed to record_diagnostic as its first argument with each entry of this kind.
    bool force;
};
constexpr AcceptedKind kAcceptedKinds[] = {
    {"paint", false}, {"renderer", false}, {"census", false},
    {"pilot", true},  {"uncaught", true},  {"runs", false},
};

// The match is exact. The pointer refers to the constant table and stays valid for the whole run;
// null means the kind is not accepted.
const AcceptedKind* accepted_kind(std::string_view kind) {
    for (const auto& accepted : kAcceptedKinds)
        if (accepted.kind == kind) return &accepted;
    return nullptr;
}

// Two layers: the outer one tells a fault, the inner one whether a thread was named. Null is a
// valid way to name none.
Expected<std::optional<std::string>, std::string> thread_id_from(const json& value) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_string()) return std::unexpected("threadId must be a string or null");
    return value.get<std::string>();
}

// Unlike threadId, an explicit null is refused here; to give no data, the sender leaves the
// element out.
Expected<json, std::string> data_from(const json& value) {
    if (!value.is_object()) return std::unexpected("data must be an object");
    return value;
}

}  // namespace

namespace {

// The record's own reader words its faults as text.
Expected<Record, std::string> read_entry(const json& value) {
    Record record;
    // Fields with other names are ignored in the object form.
    if (value.is_object()) {
        auto kind = value.find("kind");
        if (kind == value.end()) return std::unexpected("missing field `kind`");
        if (!kind->is_string()) return std::unexpected("kind must be a string");
        record.kind = kind->get<std::string>();
        if (auto thread = value.find("threadId"); thread != value.end()) {
            auto thread_id = thread_id_from(*thread);
            if (!thread_id) return std::unexpected(thread_id.error());
            record.thread_id = std::move(*thread_id);
        }
        if (auto data = value.find("data"); data != value.end()) {
            auto object = data_from(*data);
            if (!object) return std::unexpected(object.error());
            record.data = std::move(*object);
        }
        return record;
    }
    if (value.is_array()) {
        // Elements go by position, so data without a thread needs a null between: ["paint", null,
        // {"ms": 5}]. The size limits here and below also keep the indexing in range, which
        // operator[] does not check on a const array.
        if (value.empty() || value.size() > 3)
            return std::unexpected("a record array holds one to three elements");
        if (!value[0].is_string()) return std::unexpected("kind must be a string");
        record.kind = value[0].get<std::string>();
        if (value.size() > 1) {
            auto thread_id = thread_id_from(value[1]);
            if (!thread_id) return std::unexpected(thread_id.error());
            record.thread_id = std::move(*thread_id);
        }
        if (value.size() > 2) {
            auto object = data_from(value[2]);
            if (!object) return std::unexpected(object.error());
            record.data = std::move(*object);
        }
        return record;
    }
    return std::unexpected("a record is an object or an array");
}

}  // namespace

Result<Record> record_from_json(const json& value) {
    auto record = read_entry(value);
    if (!record) return std::unexpected(errors::argument_invalid(std::move(record).error()));
    return std::move(*record);
}

Result<std::vector<Record>> records_from_json(const json& value) {
    if (!value.is_array()) return std::unexpected(errors::argument_invalid("records must be an array"));
    std::vector<Record> records;
    records.reserve(value.size());
    // The first bad item fails the whole list, so a caller never gets part of a batch.
    for (const auto& item : value) {
        auto record = record_from_json(item);
        if (!record) return std::unexpected(record.error());
        records.push_back(std::move(*record));
    }
    return records;
}

// Gives back a view that stays valid for the rest of the process: set nodes do not move when
// others are inserted, and nothing is erased. Each distinct key is therefore kept for good, once.
// The transparent comparator lets a lookup run without building a string.
std::string_view intern_field_key(std::string_view key) {
    // Never destroyed: the log writer may format interned keys while the process exits.
    static auto* const lock = new std::mutex();
    static auto* const keys = new std::set<std::string, std::less<>>();
    std::lock_guard guard(*lock);
    auto it = keys->find(key);
    if (it == keys->end()) it = keys->emplace(key).first;
    return *it;
}

std::optional<std::uint64_t> resident_set_bytes() {
    // The second number of statm is the resident page count.
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    // With "5000 1200" at the start of the file and 4096-byte pages the result is 1200 * 4096 =
    // 4915200 bytes.
    if (!(statm >> size >> resident)) return std::nullopt;
    long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0) return std::nullopt;
    return resident * static_cast<std::uint64_t>(page);
}

void record_front_end_entries(std::span<const Record> records, std::uint64_t live_sessions) {
    if (!app::diagnostics_enabled()) return;
    for (const Record& record : records) {
        const AcceptedKind* kind = accepted_kind(record.kind);
        // A kind outside the table is skipped without an error, and the records after it are still
        // written.
        if (kind == nullptr) continue;
        std::vector<Field> fields;
        // json objects iterate their keys in ascending byte order.
        for (const auto& [key, value] : record.data.items()) {
            // Nulls, arrays and nested objects are left out: {"ms": 5, "tags": [1]} gives the
            // field `ms` alone.
            if (value.is_boolean() || value.is_number() || value.is_string())
                fields.push_back({intern_field_key(key), value});
        }
        if (kind->kind == "census") {
            fields.push_back({"liveSessions", live_sessions});
            // When the memory size cannot be read, the field is missing rather than zero.
            if (auto rss = resident_set_bytes()) fields.push_back({"rssBytes", *rss});
        }
        std::optional<std::string_view> thread;
        if (record.thread_id) thread = *record.thread_id;
        // The kind passed on is the table's own text, not the record's; `thread` is a view into
        // the record.
        record_diagnostic(kind->force, kind->kind, thread, fields);
    }
}

// Writes to a hidden file beside the target and renames it over the target, so a failed write
// leaves an earlier file untouched. In process 42, "out/log.txt" goes through
// "out/.log.txt.42.tmp". The same folder matters: a rename cannot cross file systems.
Result<std::string> write_lines(const fs::path& target, std::span<const std::string> lines) {
    fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    fs::path temp = folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) + ".tmp");

    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Newlines stand between lines only: "a" and "b" give "a\nb" with none at the end, and no
        // lines at all give an empty file.
        if (i > 0) text += '\n';
        text += lines[i];
    }

    auto fail = [&](std::error_code ec) -> Result<std::string> {
        // The clean-up has its own error code, so a temporary file that was never created does not
        // hide the real cause.
        std::error_code ignored;
        fs::remove(temp, ignored);
        return std::unexpected(app_error_from_io(ec));
    };
    std::FILE* out = std::fopen(temp.c_str(), "wb");
    if (out == nullptr) return fail(std::error_code(errno, std::generic_category()));
    bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // Saved at once, because fclose may overwrite errno.
    int write_errno = errno;
    // Buffered bytes may reach the disk only on closing, so a full disk can first show here.
    // fclose stands first in the condition so that the stream is closed after a failed write too;
    // the earlier error is then kept.
    if (std::fclose(out) != 0 && written) {
        written = false;
        write_errno = errno;
    }
    if (!written) return fail(std::error_code(write_errno, std::generic_category()));
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) return fail(ec);
    return target.string();
}

// Calls `done` with one of three outcomes: an error, an empty optional when the user cancelled, or
// the written path. The lines and `done` are moved from stage to stage rather than copied, which
// is why both lambdas are mutable.
void export_lines(const dialogs::PostDialog& post, const dialogs::RunBlocking& run_blocking,
                  std::string title, std::string file_name, std::vector<std::string> lines, ExportDone done) {
    dialogs::choose_save_target(post, std::move(title), std::move(file_name), "txt", "txt",
                                [run_blocking, lines = std::move(lines),
                                 done = std::move(done)](Result<std::optional<fs::path>> chosen) mutable {
                                    if (!chosen) return done(std::unexpected(std::move(chosen).error()));
                                    if (!*chosen) return done(std::optional<std::string>());
                                    // The answer comes on the dialog's thread; the file is written
                                    // elsewhere.
                                    run_blocking([target = std::move(**chosen), lines = std::move(lines),
                                                  done = std::move(done)]() mutable {
                                        // `target` and `lines` belong to this job, so they outlive
                                        // both export_lines and the dialog's callback.
                                        auto saved = write_lines(target, lines);
                                        if (!saved) return done(std::unexpected(std::move(saved).error()));
                                        done(std::optional<std::string>(std::move(*saved)));
                                    });
                                });
}

}  // namespace tarnwick::diagnostics
