/*
 * Turns JSON into log queries and commit options, turns commits and changed files into JSON, and
 * reads git's NUL-separated name-status output. For the incoming records a RecordReader hands each
 * member with its index to a callback; the index picks the field and marks it in a bitset, which
 * later shows the required members that were absent. The first fault stops the reading and travels
 * up as plain text until record_result makes it the public result. Text input is parsed first and
 * then goes through the same readers.
 */
#include "vcs/history/history_records.h"
#include "core/expected.h"

#include <algorithm>
#include <array>
#include <bitset>

#include "core/json_strict.h"
#include "core/path_text.h"
#include "core/utf8.h"

namespace tarnwick::vcs {
namespace {

using nlohmann::json;
using Fail = std::unexpected<std::string>;
using Done = Expected<void, std::string>;

// A name's position is its index in read_log_query_read, so it must match the case numbers and the
// `seen` bits there. The first six make up the shortest array form; a name inserted among them
// would move later values to other fields.
constexpr std::array<std::string_view, 16> kLogQueryMembers{
    "branch",        "path",     "author",  "text",  "skip",        "limit",    "range",   "textRegex",
    "textMatchCase", "branches", "authors", "order", "firstParent", "noMerges", "sinceMs", "untilMs"};
constexpr std::array<std::string_view, 5> kCommitOptionMembers{"amend", "signOff", "author", "runHooks",
                                                               "partial"};
constexpr std::array<std::string_view, 2> kPartialFileMembers{"path", "hunks"};
constexpr std::array<std::string_view, 4> kHunkMembers{"start", "lines", "oldStart", "oldLines"};

// The target's type chooses the decoder. The target is written only after a successful decode, so
// a bad value leaves it as it was and returns the decoder's message.
template <class T>
Done rec_put(T& target, const json& value) {
    auto got = app::ArgDecoder<T>::decode(value, {});
    if (!got) return Fail(std::move(got).error());
    target = std::move(*got);
    return {};
}

// Accepts exactly the two lower-case words; "Topo" is refused. The type test comes first because
// get_ref throws on a value that is not a string.
Done rec_put_order(LogOrder& target, const json& value) {
    if (!value.is_string()) return Fail(app::invalid_type(value, "a string"));
    const auto& text = value.get_ref<const std::string&>();
    if (text == "topo") {
        target = LogOrder::topo;
    } else if (text == "date") {
        target = LogOrder::date;
    } else {
        return Fail("unknown variant `" + text + "`, expected `topo` or `date`");
    }
    return {};
}

// The members of `names` that the record must hold and did not.
template <std::size_t N>
Done rec_check_required(const std::bitset<N>& seen, const std::array<std::string_view, N>& names,
                        std::size_t required_count) {
    // Covers only the first required_count names, so the required ones must lead the table. When
    // several are absent, the earliest in the table is named, whatever the order of the input.
    for (std::size_t i = 0; i < required_count; ++i)
        if (!seen[i]) return Fail("missing field `" + std::string(names[i]) + "`");
    return {};
}

Expected<HunkRange, std::string> rec_read_hunk(const json& value, const app::RecordPlace& place) {
    HunkRange out;
    std::bitset<4> seen;
    const app::RecordReader in(value, app::RecordWords::fault_alone, {}, {}, place);
    auto done = in.each(
        {.record = "HunkRange", .names = kHunkMembers, .array_form = true, .shortest_array = 4},
        [&](std::size_t i, const json& item, const app::RecordPlace&) -> Done {
            seen[i] = true;
            // Same order as kHunkMembers: index 2, "oldStart", goes to old_start. All four share
            // one type, so a swapped entry would compile and decode without complaint.
            std::uint32_t* fields[] = {&out.start, &out.lines, &out.old_start, &out.old_lines};
            return rec_put(*fields[i], item);
        },
        [](const std::string&, const json&) {});
    if (!done) return Fail(std::move(done).error());
    // Only the object form can leave one out (the array form has its length checked).
    std::array<std::string_view, 4> names = kHunkMembers;
    if (auto all = rec_check_required(seen, names, 4); !all) return Fail(std::move(all).error());
    return out;
}

Expected<PartialCommitFile, std::string> rec_read_partial_file(const json& value,
                                                               const app::RecordPlace& place) {
    PartialCommitFile out;
    std::bitset<2> seen;
    const app::RecordReader in(value, app::RecordWords::fault_alone, {}, {}, place);
    auto done = in.each(
        {.record = "PartialCommitFile",
         .names = kPartialFileMembers,
         .array_form = true,
         .shortest_array = 2},
        [&](std::size_t i, const json& item, const app::RecordPlace& at) -> Done {
            seen[i] = true;
            if (i == 0) return rec_put(out.path, item);
            // Tested before the loop because size() also counts the members of an object, which
            // item[k] cannot index by number. An empty array passes and adds no hunks.
            if (!item.is_array()) return Fail(app::invalid_type(item, "a sequence"));
            for (std::size_t k = 0; k < item.size(); ++k) {
                auto hunk = rec_read_hunk(item[k], at.item(k));
                if (!hunk) return Fail(std::move(hunk).error());
                out.hunks.push_back(*hunk);
            }
            return {};
        },
        [](const std::string&, const json&) {});
    if (!done) return Fail(std::move(done).error());
    if (auto all = rec_check_required(seen, kPartialFileMembers, 2); !all)
        return Fail(std::move(all).error());
    return out;
}

// The comparison is by unsigned bytes with no locale: "Z" (0x5A) sorts before "a" (0x61), and "ä",
// whose first UTF-8 byte is 0xC3, after both.
std::string_view rec_byte_order_key(const std::string& path) { return path; }

}  // namespace

// An array of six values ends at limit and leaves range and what follows at their defaults; an
// object may leave out anything but skip and limit.
static Expected<LogQuery, std::string> read_log_query_read(const json& value, const app::RecordPlace& place) {
    LogQuery out;
    std::bitset<16> seen;
    const app::RecordReader in(value, app::RecordWords::fault_alone, {}, {}, place);
    auto done = in.each(
        {.record = "LogQuery", .names = kLogQueryMembers, .array_form = true, .shortest_array = 6},
        [&](std::size_t i, const json& item, const app::RecordPlace&) -> Done {
            seen[i] = true;
            // Case numbers are positions in kLogQueryMembers: 11 is "order", which has its own
            // reader because it accepts just two words, and the default is 15, "untilMs".
            switch (i) {
                case 0:
                    return rec_put(out.branch, item);
                case 1:
                    return rec_put(out.path, item);
                case 2:
                    return rec_put(out.author, item);
                case 3:
                    return rec_put(out.text, item);
                case 4:
                    return rec_put(out.skip, item);
                case 5:
                    return rec_put(out.limit, item);
                case 6:
                    return rec_put(out.range, item);
                case 7:
                    return rec_put(out.text_regex, item);
                case 8:
                    return rec_put(out.text_match_case, item);
                case 9:
                    return rec_put(out.branches, item);
                case 10:
                    return rec_put(out.authors, item);
                case 11:
                    return rec_put_order(out.order, item);
                case 12:
                    return rec_put(out.first_parent, item);
                case 13:
                    return rec_put(out.no_merges, item);
                case 14:
                    return rec_put(out.since_ms, item);
                default:
                    return rec_put(out.until_ms, item);
            }
        },
        [](const std::string&, const json&) {});
    if (!done) return Fail(std::move(done).error());
    // skip and limit are required; the nullable ones before them may be absent from an object.
    if (!seen[4]) return Fail("missing field `skip`");
    if (!seen[5]) return Fail("missing field `limit`");
    return out;
}

Result<LogQuery> read_log_query(const json& value, const app::RecordPlace& place) {
    return record_result(read_log_query_read(value, place));
}

static Expected<CommitOptions, std::string> read_commit_options_read(const json& value,
                                                                     const app::RecordPlace& place) {
    CommitOptions out;
    std::bitset<5> seen;
    const app::RecordReader in(value, app::RecordWords::fault_alone, {}, {}, place);
    auto done = in.each(
        {.record = "CommitOptions", .names = kCommitOptionMembers, .array_form = true, .shortest_array = 4},
        [&](std::size_t i, const json& item, const app::RecordPlace& at) -> Done {
            seen[i] = true;
            switch (i) {
                case 0:
                    return rec_put(out.amend, item);
                case 1:
                    return rec_put(out.sign_off, item);
                case 2:
                    return rec_put(out.author, item);
                case 3:
                    return rec_put(out.run_hooks, item);
                default: {
                    // The default case is index 4, "partial". An empty array adds nothing, so it
                    // gives the same result as leaving the member out.
                    if (!item.is_array()) return Fail(app::invalid_type(item, "a sequence"));
                    for (std::size_t k = 0; k < item.size(); ++k) {
                        auto file = rec_read_partial_file(item[k], at.item(k));
                        if (!file) return Fail(std::move(file).error());
                        out.partial.push_back(std::move(*file));
                    }
                    return {};
                }
            }
        },
        [](const std::string&, const json&) {});
    if (!done) return Fail(std::move(done).error());
    // The required members are amend, signOff and runHooks. Since author at index 2 may be absent,
    // they are no leading run of the table, and rec_check_required does not fit.
    for (std::size_t i : {0u, 1u, 3u})
        if (!seen[i]) return Fail("missing field `" + std::string(kCommitOptionMembers[i]) + "`");
    return out;
}

Result<CommitOptions> read_commit_options(const json& value, const app::RecordPlace& place) {
    return record_result(read_commit_options_read(value, place));
}

namespace {
template <class Record, class Reader>
Expected<Record, std::string> rec_read_from_text(std::string_view text, Reader reader,
                                                 std::string_view what) {
    // Must outlive the call of reader, because the RecordPlace holds a pointer to its record of
    // repeated keys. A parsed object has each key once, so that record is the only trace of a key
    // written twice.
    app::DuplicateKeyWatch watch([](const app::KeyPlace&, std::string_view) { return true; });
    auto value = app::parse_watching_keys<json>(text, watch, app::kStoredFileLimits, what);
    if (!value) return Fail(std::move(value.error().text));
    return reader(*value, app::RecordPlace{.repeated = &watch.repeated(), .pointer = {}});
}
}  // namespace

// Uses the same reader as an already parsed value, so a rule changed there holds for both routes.
static Expected<LogQuery, std::string> read_log_query_text_read(std::string_view text) {
    return rec_read_from_text<LogQuery>(
        text, [](const json& v, const app::RecordPlace& p) { return read_log_query_read(v, p); },
        "a log query");
}

Result<LogQuery> read_log_query_text(std::string_view text) {
    return record_result(read_log_query_text_read(text));
}

static Expected<CommitOptions, std::string> read_commit_options_text_read(std::string_view text) {
    return rec_read_from_text<CommitOptions>(
        text, [](const json& v, const app::RecordPlace& p) { return read_commit_options_read(v, p); },
        "commit options");
}

Result<CommitOptions> read_commit_options_text(std::string_view text) {
    return record_result(read_commit_options_text_read(text));
}

namespace {
// An empty string stays "" and is distinct from null, which means that no value is set.
nlohmann::ordered_json rec_text_or_null(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}
nlohmann::ordered_json rec_path_or_null(const std::optional<std::string>& path) {
    return path ? nlohmann::ordered_json(app::path_to_text(*path)) : nlohmann::ordered_json(nullptr);
}
}  // namespace

nlohmann::ordered_json to_json(const LogCommit& commit) {
    nlohmann::ordered_json out;
    out["id"] = commit.id;
    out["shortId"] = commit.short_id;
    out["parents"] = commit.parents;
    out["author"] = commit.author;
    out["email"] = commit.email;
    out["timeMs"] = commit.time_ms;
    out["summary"] = commit.summary;
    out["message"] = commit.message;
    out["refs"] = commit.refs;
    out["commitTimeMs"] = commit.commit_time_ms;
    return out;
}

nlohmann::ordered_json to_json(const ChangedFile& file) {
    nlohmann::ordered_json out;
    out["path"] = app::path_to_text(file.path);
    out["kind"] = std::string(file_status_name(file.kind));
    out["oldPath"] = rec_path_or_null(file.old_path);
    return out;
}

// Only the two paths go through path_to_text; before and after are written unchanged. An unset
// optional member becomes null, so the set of keys stays the same.
nlohmann::ordered_json to_json(const RangeChangedFile& file) {
    nlohmann::ordered_json out;
    out["path"] = app::path_to_text(file.path);
    out["kind"] = std::string(file_status_name(file.kind));
    out["oldPath"] = rec_path_or_null(file.old_path);
    out["before"] = rec_text_or_null(file.before);
    out["after"] = rec_text_or_null(file.after);
    return out;
}

std::vector<ChangedFile> parse_name_status(std::string_view output) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= output.size()) {
        auto end = output.find('\0', start);
        if (end == std::string_view::npos) end = output.size();
        // Empty pieces are left out, such as the one after a final NUL, so taking the first
        // character of a piece below stays in range.
        if (end > start) pieces.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    std::vector<ChangedFile> files;
    // A record is a status and one path, or two paths for a rename or copy. From "R100", "a.txt",
    // "b.txt", "M", "c.txt" the first round takes three pieces, with a.txt as the old path, and
    // leaves i at 3; the second takes two and ends at 5.
    for (std::size_t i = 0; i < pieces.size();) {
        // Only the letter counts; for renames and copies a similarity score follows it.
        const char status = pieces[i][0];
        ++i;
        FileStatusKind kind = FileStatusKind::modified;
        bool two = false;
        switch (status) {
            case 'A':
                kind = FileStatusKind::added;
                break;
            // A copy is a new file, but its record also names the source, so two pieces must be
            // consumed or the next path would be read as a status.
            case 'C':
                kind = FileStatusKind::added;
                two = true;
                break;
            case 'D':
                kind = FileStatusKind::deleted;
                break;
            case 'R':
                kind = FileStatusKind::renamed;
                two = true;
                break;
            case 'U':
                kind = FileStatusKind::conflicted;
                break;
            // Other letters, such as M or T, count as modified with one path.
            default:
                break;
        }
        const std::size_t need = two ? 2 : 1;
        // Output cut off within a record ends the reading; the complete records before it are
        // kept.
        if (i + need > pieces.size()) break;
        ChangedFile file{.kind = kind};
        if (two) {
            file.old_path = std::string(pieces[i]);
            file.path = std::string(pieces[i + 1]);
        } else {
            file.path = std::string(pieces[i]);
        }
        i += need;
        files.push_back(std::move(file));
    }
    // Sorted by the new path; records with equal paths keep the order of the output.
    std::stable_sort(files.begin(), files.end(), [](const ChangedFile& a, const ChangedFile& b) {
        return rec_byte_order_key(a.path) < rec_byte_order_key(b.path);
    });
    return files;
}

}  // namespace tarnwick::vcs
