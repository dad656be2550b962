/*
 * Stores run records and launch records as JSON files that are rewritten whole on each change.
 * NotedRuns holds the finished text of every entry it was given, so a save joins ready texts
 * instead of rendering all runs again. LaunchIndex instead reads its index from disk for each
 * change and writes it back, both under lock_, so that two changes through one index cannot lose
 * each other. Parsing tells three cases apart: no file to read, a file with a reason why it is
 * unreadable, and a value. An unreadable file is renamed aside on the paths that go on to start
 * afresh, while plain lookups leave it where it is.
 */
#include "runs/store.h"
#include "core/expected.h"

#include <algorithm>
#include <functional>
#include <set>
#include <system_error>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/shared_ops.h"
#include "core/store.h"

namespace tarnwick::runs {

using nlohmann::json;

namespace {

// <file>.unreadable-<stamp>-<key>: kept beside the file, never overwritten.
void set_aside(const fs::path& file) {
    std::string stamp = app::current_utc_stamp();
    // Colons are not allowed in Windows file names, so they are taken out of the stamp. The eight
    // characters of a fresh key keep two files set aside at the same stamp apart.
    std::erase_if(stamp, [](char c) { return c == ':' || c == '-'; });
    const fs::path aside = file.string() + ".unreadable-" + stamp + "-" + new_key().substr(0, 8);
    // The error code form does not throw: a failed rename is only logged, and the caller goes on
    // with an empty state either way.
    std::error_code ec;
    fs::rename(file, aside, ec);
    if (ec)
        app::log_error("[runs] " + file.string() + " could not be set aside: " + ec.message());
    else
        app::log_error("[runs] " + file.string() + " was set aside as " + aside.filename().string());
}

// The document tree of a stored file, refusing a key given twice and nesting past a limit. Events
// go straight to the tree builder: the library's filtering parser looks through the whole of an
// array at the end of each of its elements, which makes a file of 10,000 runs take seconds.
class StrictTree {
public:
    // The builder is told not to throw; a failure shows as a false return, which ends the parse.
    explicit StrictTree(json& out) : tree_(out, false) {}
    bool null() { return tree_.null(); }
    bool boolean(bool v) { return tree_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return tree_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return tree_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t& s) { return tree_.number_float(v, s); }
    bool string(json::string_t& v) { return tree_.string(v); }
    bool binary(json::binary_t& v) { return tree_.binary(v); }
    bool start_object(std::size_t n) {
        if (!deeper()) return false;
        // One key set per open object, pushed here and popped in end_object, so {"a":{"a":1}}
        // passes while {"a":1,"a":2} is refused.
        keys_.emplace_back();
        return tree_.start_object(n);
    }
    bool key(json::string_t& k) {
        // back() needs an open object, which holds because the parser reports keys only between
        // start_object and end_object. The insert comes before the builder sees the key, so a
        // repeated one never replaces the earlier value.
        if (!keys_.back().insert(k).second) {
            fault_ = "duplicate key `" + k + "`";
            return false;
        }
        return tree_.key(k);
    }
    bool end_object() {
        keys_.pop_back();
        --depth_;
        return tree_.end_object();
    }
    // Arrays count towards the depth but have no keys, so they push no key set; end_array must
    // therefore lower depth_ without touching keys_.
    bool start_array(std::size_t n) { return deeper() && tree_.start_array(n); }
    bool end_array() {
        --depth_;
        return tree_.end_array();
    }
    // Keeps the reason for the caller and stops the parse. Refusals by key and deeper do not pass
    // through here; they set fault_ themselves.
    bool parse_error(std::size_t at, const std::string&, const nlohmann::detail::exception& e) {
        fault_ = "at byte " + std::to_string(at) + ": " + e.what();
        return false;
    }
    const std::string& fault() const { return fault_; }

private:
    static constexpr std::size_t kDepth = 64;
    bool deeper() {
        // Objects and arrays share one count: the 64th open level is accepted, the 65th refused.
        // The count is not taken back on refusal, as the parse ends there.
        if (++depth_ <= kDepth) return true;
        fault_ = "nested deeper than " + std::to_string(kDepth) + " levels";
        return false;
    }
    nlohmann::detail::json_sax_dom_parser<json> tree_;
    std::vector<std::set<std::string, std::less<>>> keys_;
    std::size_t depth_ = 0;
    std::string fault_;
};

// The parsed file, or why it is unreadable; nothing when it is missing or cannot be read at all.
template <class T, class Read>
std::optional<Expected<T, std::string>> parse_file(const fs::path& file, Read read) {
    auto bytes = app::read_stored_file(file);
    if (!bytes) {
        // A file over the size limit exists and is reported as unreadable with a reason; other
        // read errors give nullopt and are treated like a missing file.
        if (bytes.error() == app::stored_file_too_large())
            return Expected<T, std::string>(std::unexpect, bytes.error().message());
        return std::nullopt;
    }
    json value;
    StrictTree tree(value);
    // The last argument makes the parse strict: text after the first complete value is an error,
    // not ignored.
    if (!json::sax_parse(*bytes, &tree, json::input_format_t::json, true))
        return Expected<T, std::string>(std::unexpect, tree.fault().empty() ? "not JSON" : tree.fault());
    // Valid JSON may still have the wrong shape; read decides that and gives its own reason.
    return read(value);
}

// runs.json read by the core record reader: thousands of runs parse in a few milliseconds.
std::optional<Expected<Persisted, std::string>> parse_runs_file(const fs::path& file) {
    auto bytes = app::read_stored_file(file);
    if (!bytes) {
        if (bytes.error() == app::stored_file_too_large())
            return Expected<Persisted, std::string>(std::unexpect, bytes.error().message());
        return std::nullopt;
    }
    auto document = app::json_read::parse_text(*bytes, bytes->size(), "runs.json");
    if (!document) return Expected<Persisted, std::string>(std::unexpect, document.error().text());
    auto persisted = read_persisted(*document);
    if (!persisted) return Expected<Persisted, std::string>(std::unexpect, persisted.error().text());
    return std::move(*persisted);
}

}  // namespace

// Always gives a usable state. A missing file yields the default Persisted silently; an unreadable
// one does too, but its reason is logged first and the file is renamed, so the next write does not
// land on it.
Persisted read_runs_file(const fs::path& file) {
    auto parsed = parse_runs_file(file);
    if (!parsed) return {};
    if (!*parsed) {
        app::log_error("[runs] " + file.string() + " is unreadable, starting fresh: " + parsed->error());
        set_aside(file);
        return {};
    }
    return std::move(**parsed);
}

namespace {

void append_quoted(std::string& out, std::string_view text) {
    // Compact and without escaping non-ASCII text. The replace handler puts U+FFFD where the text
    // is not valid UTF-8; the default handler would throw, and one odd path would stop the entry
    // from being written.
    out += json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// An entry as it stands in the file: the pretty text of its record (as nlohmann's dump(2) writes
// it), four blanks in. Written directly: a start keeps the text of every stored run.
std::string entry_text(const RunRecord& run) {
    std::string out;
    out.reserve(256);
    bool first = true;
    const auto key = [&](std::string_view name, std::string_view indent) {
        // The separator goes before each key, so optional fields can be skipped without leaving a
        // trailing comma.
        out += first ? "\n" : ",\n";
        first = false;
        out += indent;
        out += '"';
        out += name;
        out += "\": ";
    };
    constexpr std::string_view field = "      ";
    out += "    {";
    key("ordinal", field);
    out += std::to_string(run.ordinal);
    key("threadId", field);
    append_quoted(out, run.thread_id);
    key("kind", field);
    append_quoted(out, kind_name(run.kind));
    key("root", field);
    append_quoted(out, run.root);
    if (run.identifier) {
        key("identifier", field);
        append_quoted(out, *run.identifier);
    }
    if (run.task_id) {
        key("taskId", field);
        out += std::to_string(*run.task_id);
    }
    key("startedAt", field);
    append_quoted(out, run.started_at);
    // Two optionals are nested: no outer value means the run has no recorded exit and the key is
    // left out; an outer value without an inner one is an end with no known code, written as null.
    // An exit with code 11 gives "exitCode": 11.
    if (run.exit) {
        key("exitCode", field);
        out += *run.exit ? std::to_string(**run.exit) : std::string("null");
    }
    if (run.run_key) {
        key("runKey", field);
        append_quoted(out, *run.run_key);
    }
    if (run.dossier) {
        key("dossierBinding", field);
        out += '{';
        // Restarts the comma rule for the inner object, whose first key must have none before it.
        // After runId it is false again, so a field added after the binding would get its comma.
        first = true;
        constexpr std::string_view inner = "        ";
        key("runId", inner);
        append_quoted(out, run.dossier->run_id);
        key("relativeDirectory", inner);
        append_quoted(out, run.dossier->relative_directory);
        key("identitySource", inner);
        append_quoted(out, run.dossier->identity_source);
        key("identityMetadataSha256", inner);
        append_quoted(out, run.dossier->identity_metadata_sha256);
        out += "\n      }";
    }
    out += "\n    }";
    return out;
}

// The file's text, as the pretty writer would give {next, runs}.
template <class Entries>
std::string runs_text(std::uint64_t next, const Entries& entries) {
    std::string text = "{\n  \"next\": " + std::to_string(next) + ",\n  \"runs\": [";
    bool first = true;
    for (const std::string& entry : entries) {
        text += first ? "\n" : ",\n";
        text += entry;
        first = false;
    }
    // An empty list closes on the same line, as the pretty writer does: next 3 without runs ends
    // in "runs": [] and then the closing brace. With entries, the bracket stands on a line of its
    // own, two blanks in.
    text += first ? "]\n}" : "\n  ]\n}";
    return text;
}

Result<void> save_text(const fs::path& file, const std::string& text) {
    // A path without a folder part, such as a bare runs.json, is taken as a home folder that could
    // not be found and refused, rather than written into the current directory.
    if (file.parent_path().empty()) return std::unexpected(errors::no_home_dir());
    return app::save_text_atomic(file, text);
}

// For callers that have no one to report to: a failed write is logged and the run goes on. The
// texts in memory are untouched, so a later write carries the same entries again.
void write_logged(const fs::path& file, const std::string& text) {
    if (auto written = save_text(file, text); !written)
        app::log_error("[runs] could not write " + file.string() + ": " + written.error().message());
}

}  // namespace

// Renders every run in the order given and, unlike NotedRuns::write, returns the failure to its
// caller.
Result<void> write_runs_file(const fs::path& file, const Persisted& persisted) {
    std::vector<std::string> entries;
    entries.reserve(persisted.runs.size());
    for (const auto& run : persisted.runs) entries.push_back(entry_text(run));
    return save_text(file, runs_text(persisted.next, entries));
}

// Changes memory only; the file follows with the next write. A run already held under this ordinal
// has its text replaced, which is how a later state of the run gets in. next_ only rises: at 5,
// keeping run 7 makes it 7, and keeping run 3 then leaves it at 7.
void NotedRuns::keep(const RunRecord& run) {
    entries_[run.ordinal] = entry_text(run);
    next_ = std::max(next_, run.ordinal);
}

void NotedRuns::store(const RunRecord& run, std::uint64_t next) {
    keep(run);
    // The larger of the two wins, so a caller with an older counter cannot lower the stored one
    // and have an ordinal given out again.
    next_ = std::max(next_, next);
    write();
}

void NotedRuns::forget(std::uint64_t ordinal) {
    // An unknown ordinal costs no write. next_ stays as it is, so the number of a forgotten run is
    // not freed.
    if (entries_.erase(ordinal) == 0) return;
    write();
}

void NotedRuns::write() const {
    // References spare a copy of every entry's text; they are valid because entries_ is not
    // changed before runs_text has joined them.
    std::vector<std::reference_wrapper<const std::string>> entries;
    entries.reserve(entries_.size());
    for (const auto& [_, text] : entries_) entries.emplace_back(text);
    write_logged(file_, runs_text(next_, entries));
}

// Gives a key to each stored run that lacks one, keeping the keys already there. An unreadable
// file is left in place, neither renamed nor logged. The file is written only when a key was
// given, so a second call finds nothing to do.
void backfill_run_keys(const fs::path& file) {
    auto parsed = parse_runs_file(file);
    if (!parsed || !*parsed) return;
    bool given = false;
    for (auto& run : (*parsed)->runs)
        if (!run.run_key) {
            run.run_key = new_key();
            given = true;
        }
    if (given) {
        if (auto written = write_runs_file(file, **parsed); !written)
            app::log_error("[runs] could not write " + file.string() + ": " + written.error().message());
    }
}

ojson to_json(const LaunchRecord& record) {
    ojson out = ojson::object();
    out["launchId"] = record.launch_id;
    out["ordinal"] = record.ordinal;
    out["runKey"] = record.run_key;
    out["marker"] = record.marker;
    out["createdAt"] = record.created_at;
    // An open launch has no closedAt at all; read_index also accepts null for it. The other keys
    // are the ones read_index insists on, so both functions have to change together.
    if (record.closed_at) out["closedAt"] = *record.closed_at;
    return out;
}

namespace {

Expected<std::vector<LaunchRecord>, std::string> read_index(const json& value) {
    if (!value.is_object()) return std::unexpected(app::stored_invalid_type(value, "an object"));
    std::vector<LaunchRecord> records;
    auto launches = value.find("launches");
    // No launches, or null, is an empty index and not a fault.
    if (launches == value.end() || launches->is_null()) return records;
    if (!launches->is_array())
        return std::unexpected("`launches`: " + app::stored_invalid_type(*launches, "an array"));
    for (const auto& item : *launches) {
        // One bad launch makes the whole index unreadable, rather than being skipped: a rewrite
        // from a partial list would silently drop it.
        if (!item.is_object()) return std::unexpected("a launch is not an object");
        LaunchRecord record;
        for (const auto* key : {"launchId", "runKey", "marker", "createdAt"})
            if (!item.contains(key) || !item[key].is_string())
                return std::unexpected(std::string("a launch without a text `") + key + "`");
        // Only a non-negative whole number is stored as unsigned, so -1, 1.5 and "4" are all
        // refused.
        if (!item.contains("ordinal") || !item["ordinal"].is_number_unsigned())
            return std::unexpected("a launch without an `ordinal`");
        record.launch_id = item["launchId"].get<std::string>();
        record.ordinal = item["ordinal"].get<std::uint64_t>();
        record.run_key = item["runKey"].get<std::string>();
        record.marker = item["marker"].get<std::string>();
        record.created_at = item["createdAt"].get<std::string>();
        if (auto closed = item.find("closedAt"); closed != item.end() && !closed->is_null()) {
            if (!closed->is_string()) return std::unexpected("a launch whose `closedAt` is not text");
            record.closed_at = closed->get<std::string>();
        }
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace

// For lookups: an unreadable index counts as empty and stays where it is, since nothing is about
// to be written over it.
std::vector<LaunchRecord> LaunchIndex::read() const {
    auto parsed = parse_file<std::vector<LaunchRecord>>(folder_ / kIndexFile, &read_index);
    if (!parsed || !*parsed) return {};
    return std::move(**parsed);
}

// Callers hold lock_ from this read until their write. An unreadable index is renamed first,
// because the write that follows puts a new file in its place.
std::vector<LaunchRecord> LaunchIndex::read_for_change() {
    const fs::path file = folder_ / kIndexFile;
    auto parsed = parse_file<std::vector<LaunchRecord>>(file, &read_index);
    if (!parsed) return {};
    if (!*parsed) {
        set_aside(file);
        return {};
    }
    return std::move(**parsed);
}

Result<void> LaunchIndex::write(const std::vector<LaunchRecord>& records) {
    ojson launches = ojson::array();
    for (const auto& record : records) launches.push_back(to_json(record));
    ojson index = ojson::object();
    index["launches"] = std::move(launches);
    return app::save_json_atomic(folder_ / kIndexFile, index);
}

Result<LaunchRecord> LaunchIndex::reserve(std::uint64_t ordinal, const std::string& run_key) {
    // The marker folder is made before the index names it, so a recorded launch had its folder at
    // that moment. The folder's name is the launch id, which ties the two together.
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) return std::unexpected(errors::io_error(ec.message()));
    LaunchRecord record{.launch_id = new_key(),
                        .ordinal = ordinal,
                        .run_key = run_key,
                        .marker = {},
                        .created_at = app::current_utc_stamp(),
                        .closed_at = std::nullopt};
    const fs::path marker = folder_ / record.launch_id;
    // Made on its own: a folder of that name already there is a failure, never shared.
    if (!fs::create_directory(marker, ec) || ec)
        return std::unexpected(errors::io_error(ec ? ec.message() : marker.string() + " already exists"));
    record.marker = marker.string();
    // Taken only now: making the folder touches nothing shared, while reading, appending and
    // writing the index must be one step.
    std::lock_guard guard(lock_);
    auto records = read_for_change();
    records.push_back(record);
    if (auto written = write(records); !written) {
        // Without an index entry nothing would lead to this folder again, so it is removed before
        // the error is returned.
        fs::remove_all(marker, ec);
        return std::unexpected(written.error());
    }
    return record;
}

Result<void> LaunchIndex::close(const std::string& launch_id) {
    std::lock_guard guard(lock_);
    auto records = read_for_change();
    auto it = std::ranges::find(records, launch_id, &LaunchRecord::launch_id);
    // An id that is not in the index is no error; the records are then written back unchanged.
    // Closing a launch again replaces its stamp with the newer one.
    if (it != records.end()) it->closed_at = app::current_utc_stamp();
    return write(records);
}

void LaunchIndex::release(const LaunchRecord& record) {
    std::error_code ec;
    // An empty marker means there is no folder to remove. The launch itself stays in the index,
    // marked as closed.
    if (!record.marker.empty()) fs::remove_all(record.marker, ec);
    ignore_failure(close(record.launch_id),
                   "a release is best effort, as its callers ask: the marker folder is already removed");
}

std::optional<LaunchRecord> LaunchIndex::latest_of_run(std::uint64_t ordinal) const {
    auto records = read();
    // reserve appends, so the last match is the newest: with ordinals 4, 5, 4 a search for 4 gives
    // the third record. Closed launches count as well.
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (it->ordinal == ordinal) return *it;
    return std::nullopt;
}

// Zero when there are no launches or the index cannot be read. Closed launches are included, since
// they stay in the index.
std::uint64_t LaunchIndex::highest_ordinal() const {
    std::uint64_t highest = 0;
    for (const auto& record : read()) highest = std::max(highest, record.ordinal);
    return highest;
}

// None when there is no data folder; the path is only built here, and the file need not exist.
std::optional<fs::path> runs_file_in_data_folder() {
    auto data = app::ui_state_dir();
    if (!data) return std::nullopt;
    return *data / kRunsFile;
}

std::optional<fs::path> bindings_folder_in_data_folder() {
    auto data = app::ui_state_dir();
    if (!data) return std::nullopt;
    return *data / kBindingsFolder;
}

}  // namespace tarnwick::runs
