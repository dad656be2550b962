/*
 * Keeps a record on disk while a batch of files is being replaced, and at a later start settles
 * the records that are still there. KeptIntent::keep writes the record and returns an owner whose
 * destructor deletes it, so a process killed in between leaves it behind. recover_edit_intents
 * parses such records, and settle hashes the named files and compares them with the recorded ids.
 * For a real mix, put_back restores old contents from the local history. The record holds ids and
 * no text, so the history must already have the earlier contents when keep is called.
 */
#include "editor/edits/intent.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <nlohmann/json.hpp>

#include "core/atomic_write.h"
#include "core/broken_record.h"
#include "core/error_log.h"
#include "core/regular_file.h"
#include "core/utf8.h"
#include "editor/history/blake3_hash.h"

namespace tarnwick::editor::edits {

namespace {

using nlohmann::json;

// A Linux file name may hold bytes that are not UTF-8, so paths pass through this before they
// enter a message.
std::string intent_path_text(const fs::path& path) { return app::to_valid_utf8(path.native()); }

// With the process id this makes the record's name; being atomic, it gives two threads different
// numbers.
std::atomic<std::uint32_t> next_intent{0};

// The keys must match those intent_from_json asks for, or the next start sets the record aside as
// unreadable.
json intent_json(const EditIntent& intent) {
    json files = json::array();
    for (const auto& file : intent.files)
        files.push_back({{"root", file.root.native()},
                         {"path", file.path.native()},
                         {"before", file.before},
                         {"after", file.after}});
    return {{"label", intent.label}, {"files", std::move(files)}};
}

// Takes a record whole or not at all: with one bad entry dropped, settle would judge the edit by
// only some of its files and could call a mix finished.
std::optional<EditIntent> intent_from_json(const json& value) {
    if (!value.is_object() || !value.contains("label") || !value["label"].is_string() ||
        !value.contains("files") || !value["files"].is_array())
        return std::nullopt;
    EditIntent intent{value["label"].get<std::string>(), {}};
    for (const auto& file : value["files"]) {
        if (!file.is_object()) return std::nullopt;
        // Checked before the get calls below, which throw on a member of another type.
        for (const char* key : {"root", "path", "before", "after"})
            if (!file.contains(key) || !file[key].is_string()) return std::nullopt;
        // A relative path would depend on the working directory of the process that reads the
        // record, so it is refused. The after id may not be empty: a record can say that a file
        // was created, but not that it was deleted.
        IntentFile one{file["root"].get<std::string>(), file["path"].get<std::string>(),
                       file["before"].get<std::string>(), file["after"].get<std::string>()};
        // An empty before: the file was not there.
        if (!one.path.is_absolute() || (!one.before.empty() && !history::checked_version_id(one.before)) ||
            !history::checked_version_id(one.after))
            return std::nullopt;
        intent.files.push_back(std::move(one));
    }
    return intent;
}

// The content's id as the history names it; none when the file is gone or no regular file.
std::optional<std::string> content_id(const fs::path& path) {
    auto bytes = app::read_regular_file(path, std::size_t{512} * 1024 * 1024);
    if (!bytes) return std::nullopt;
    return history::blake3_hex(*bytes);
}

// Whether the file holds the content `id` names (none when the file is not there).
bool holds(const std::optional<std::string>& now, const std::string& id) {
    // With no file now, an empty id matches and any other does not; with a file there, an empty id
    // never matches.
    return id.empty() ? !now.has_value() : now == id;
}

// The new ones of a real mix put back, newest writer's way (a whole file through a rename); a file
// changed since is left and named.
void put_back(const history::LocalHistory& history, const EditIntent& intent,
              const std::vector<std::optional<std::string>>& now, IntentRecovery& out) {
    // `now` runs parallel to intent.files and holds the ids settle computed, so nothing is hashed
    // twice.
    for (std::size_t i = 0; i < intent.files.size(); ++i) {
        const auto& file = intent.files[i];
        // Tested first, so a file whose before and after are the same is not rewritten.
        if (holds(now[i], file.before)) continue;
        if (!holds(now[i], file.after)) {
            out.left.push_back(intent_path_text(file.path) + ": changed since the edit");
            continue;
        }
        // The edit created this file, so undoing means removing it. A file that is already gone
        // sets no error and is not reported.
        if (file.before.empty()) {
            std::error_code ec;
            fs::remove(file.path, ec);
            if (ec) out.left.push_back(intent_path_text(file.path) + ": " + ec.message());
            continue;
        }
        // The history is asked by root and id, which is why the record keeps the root beside the
        // path.
        auto before = history.read_version(file.root, file.before);
        if (!before) {
            out.left.push_back(intent_path_text(file.path) + ": its earlier content is no longer kept");
            continue;
        }
        // A failure is noted and the loop goes on, so one bad file does not keep the others from
        // being put back.
        if (auto put = app::write_file_atomic(file.path, *before, true); !put)
            out.left.push_back(intent_path_text(file.path) + ": " + put.error().message);
    }
}

// A file that holds neither its old nor its new content was changed since the edit by someone
// else: it decides nothing. The rest all new keeps the edit, all old leaves it undone, and only a
// real mix is put back.
IntentRecovery settle(const history::LocalHistory& history, const EditIntent& intent) {
    IntentRecovery out{.label = intent.label};
    std::vector<std::optional<std::string>> now;
    std::size_t old_ones = 0, new_ones = 0;
    std::vector<std::string> changed;
    for (const auto& file : intent.files) {
        out.files.push_back(file.path);
        now.push_back(content_id(file.path));
        const bool is_new = holds(now.back(), file.after);
        // A file the edit leaves as it was counts as both.
        const bool is_old = holds(now.back(), file.before);
        new_ones += is_new;
        old_ones += is_old;
        if (!is_new && !is_old) changed.push_back(intent_path_text(file.path));
    }
    const auto count = intent.files.size();
    // Of three files, two new and one changed give 2 + 1 == 3: finished. One new, one old and one
    // changed meet neither test and are put back. This test runs first, so an edit whose files
    // were all changed since counts as finished.
    if (new_ones + changed.size() == count) {
        out.outcome = IntentOutcome::finished;
        out.changed = std::move(changed);
        return out;
    }
    if (old_ones + changed.size() == count) {
        out.outcome = IntentOutcome::untouched;
        out.changed = std::move(changed);
        return out;
    }
    // The changed files are not copied to out.changed here, because put_back names them in `left`;
    // one of them is enough to make the outcome stuck.
    put_back(history, intent, now, out);
    out.outcome = out.left.empty() ? IntentOutcome::undone : IntentOutcome::stuck;
    return out;
}

std::string count_of(std::size_t n) { return n == 1 ? "1 file" : std::to_string(n) + " files"; }

}  // namespace

fs::path edit_intents_folder(const history::LocalHistory& history) {
    return history.base().parent_path() / "edit-intents";
}

// The constructor is private and called last, so a KeptIntent made here stands for a record that
// is already written.
Expected<KeptIntent, EditorIoError> KeptIntent::keep(const fs::path& folder, const EditIntent& intent) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(editor_io_error_from_io(ec));
    // The third intent of process 4120 becomes "4120-3.json". recover_edit_intents looks for the
    // .json ending and skips names that start with a dot.
    auto file = folder / (std::to_string(::getpid()) + "-" + std::to_string(++next_intent) + ".json");
    auto written = app::write_file_atomic(file, intent_json(intent).dump(), false);
    if (!written) return std::unexpected(std::move(written).error());
    return KeptIntent(std::move(file));
}

// A moved-from path has an unspecified value. Without the clear, the source's destructor could
// delete the record while the edit is still running.
KeptIntent::KeptIntent(KeptIntent&& other) noexcept : file_(std::move(other.file_)) { other.file_.clear(); }

KeptIntent::~KeptIntent() {
    if (file_.empty()) return;
    std::error_code ec;
    fs::remove(file_, ec);
    if (ec)
        app::log_error("[edits] a finished edit's intent could not be removed: " + intent_path_text(file_));
    // The removal lasts across a crash only once the folder itself is flushed.
    ignore_failure(app::sync_folder(file_.parent_path()),
                   "an intent that comes back after a crash finds its files all new and is only told");
}

std::string IntentRecovery::message() const {
    const auto files_text = count_of(files.size());
    const auto named = [](const std::vector<std::string>& list) {
        std::string joined;
        for (const auto& one : list) joined += (joined.empty() ? "" : "; ") + one;
        return joined;
    };
    // Starts with a space because it follows a finished sentence, and is empty when nothing was
    // changed. The undone and stuck texts leave it out, since settle fills `changed` only for the
    // other two outcomes.
    const std::string but_changed =
        changed.empty() ? std::string()
                        : (changed.size() == 1 ? " One was changed since and keeps what it holds now: "
                                               : " " + std::to_string(changed.size()) +
                                                     " were changed since and keep what they hold now: ") +
                              named(changed) + ".";
    switch (outcome) {
        case IntentOutcome::finished:
            return "\"" + label +
                   "\" was cut off by the program's end after its last file was written; its " + files_text +
                   " hold the new text." + but_changed;
        case IntentOutcome::untouched:
            return "\"" + label + "\" was cut off by the program's end before it changed a file (" +
                   files_text + "); every file is as it was." + but_changed;
        case IntentOutcome::undone:
            return "\"" + label + "\" was cut off by the program's end while it wrote its " + files_text +
                   "; the files already written were put back, so every file is as it was.";
        case IntentOutcome::stuck:
            return "\"" + label + "\" was cut off by the program's end while it wrote its " + files_text +
                   "; these could not be put back: " + named(left);
    }
    return {};
}

std::vector<IntentRecovery> recover_edit_intents(const history::LocalHistory& history,
                                                 const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    // A folder that does not exist sets ec, so the loop is skipped and the answer is empty.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().native();
        if (name.ends_with(".json") && !name.starts_with(".")) found.push_back(it->path());
    }
    // The order is by text and not by age: "100-2.json" comes before "99-1.json". It makes the cut
    // below independent of the order the folder lists its files in.
    std::ranges::sort(found);
    if (found.size() > kIntentsAtStart) found.resize(kIntentsAtStart);
    std::vector<IntentRecovery> out;
    for (const auto& file : found) {
        auto text = app::read_regular_file(file, kIntentFileLimit);
        std::optional<EditIntent> intent;
        if (text) {
            // With false as the last argument, bad JSON gives a discarded value instead of an
            // exception.
            auto value = json::parse(*text, nullptr, false);
            if (!value.is_discarded()) intent = intent_from_json(value);
        }
        if (!intent) {
            const auto aside = app::set_aside_broken(file);
            app::log_error("[edits] " +
                           app::set_aside_notice(file, text ? "not an edit's intent" : text.error(), aside));
            out.push_back({.outcome = IntentOutcome::stuck,
                           .label = "A workspace edit",
                           .left = {"its record could not be read and was set aside"}});
            continue;
        }
        // Settled first and removed after: a kill in between leaves the record, and files already
        // put back are then found all old. A stuck record is removed too, so it is not tried
        // again.
        out.push_back(settle(history, *intent));
        std::error_code removed;
        fs::remove(file, removed);
        if (removed)
            app::log_error("[edits] a settled edit's intent could not be removed: " + intent_path_text(file));
    }
    if (!out.empty())
        ignore_failure(app::sync_folder(folder),
                       "a settled intent found again is settled again the same way");
    return out;
}

}  // namespace tarnwick::editor::edits
