/*
 * Stores sets of uncommitted changes as folders, each holding a patch (shelved.patch) and a small
 * record (shelf.json), and later lists, shows, applies, renames, imports or deletes them. The
 * patch is the authority: a folder without one is not a shelf, and file lists and diffs are worked
 * out from its text, while the record adds name, time, branch and repository. Lookups by id go
 * through shelf_folder, which vets the id before it becomes a path. Per-file work rests on
 * split_patch_by_file, which cuts the patch into sections. Shelving writes both files before it
 * takes changes out of the work tree, and that order must stay. Git is run with a scratch index
 * when old and new texts are rebuilt, so the repository's own index is left alone.
 */
#include "vcs/shelf/shelf_store.h"
#include "core/expected.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <compare>
#include <cstdlib>
#include <map>
#include <set>
#include <system_error>
#include <tuple>

#include "core/json_strict.h"
#include "core/path_text.h"
#include "core/record_reader.h"
#include "core/store.h"
#include "core/utf8.h"
#include "vcs/diff/file_versions.h"

namespace tarnwick::vcs {
namespace {

// One-shot switch set through fail_next_shelf_write_for_test. It is atomic because
// shelf_write_durably reads and clears it in one step.
std::atomic<bool> fail_next_write{false};

// Takes an errno value; generic_category is the category whose codes are the POSIX errno numbers,
// so EIO or ENOENT can be passed directly.
AppError shelf_io_failure(int code) {
    return from_system_error(std::error_code(code, std::generic_category()));
}
AppError shelf_io_failure(const std::error_code& ec) { return from_system_error(ec); }

AppError shelf_invalid(std::string message) {
    return vcs_error(std::move(message), VcsErrorKind::InvalidInput);
}
AppError shelf_not_found(std::string message) {
    return vcs_error(std::move(message), VcsErrorKind::NotFound);
}

// A failure of the store below the project's root, as the shelf's error.
AppError shelf_file_failure(const AppError& error, const fs::path& file) {
    return vcs_error(app::to_valid_utf8(file.string()) + ": " + app::file_fault_cause(error, file),
                     VcsErrorKind::Io);
}

// Writes the bytes to a fresh temporary file beside `file`, flushes it, renames it over `file` and
// flushes the folder: a reader or a crash sees the old file or the new one. Below the project's root.
Result<void> shelf_write_durably(const Shelves& shelves, const fs::path& file, std::string_view bytes) {
    // The exchange clears the flag as it reads it, so a single write fails with EIO and the one
    // after it goes through.
    if (fail_next_write.exchange(false)) return std::unexpected(shelf_io_failure(EIO));
    // The limit here equals the default limit of shelf_read_whole, so a patch that could be
    // written can also be read back.
    auto written = app::save_rooted_text_atomic(shelves.root, file, bytes,
                                                {.mode = 0644, .max_bytes = kShelfPatchMaxBytes});
    if (!written) return std::unexpected(shelf_file_failure(written.error(), file));
    return {};
}

// A shelf's file, read below the project's root within `limit`; a missing one is NotFound.
Result<std::string> shelf_read_whole(const Shelves& shelves, const fs::path& file,
                                     std::uint64_t limit = kShelfPatchMaxBytes) {
    auto bytes = app::read_rooted_file(shelves.root, file, limit);
    if (!bytes) return std::unexpected(shelf_file_failure(bytes.error(), file));
    // Two layers come back: an error for a read that failed, and an empty optional for a file that
    // is not there. The second is turned into ENOENT here so that callers have one error path.
    if (!*bytes) return std::unexpected(shelf_io_failure(ENOENT));
    return std::move(**bytes);
}

// The shelf folder, opened below the project's root (made first with `make`); none when it is not
// there.
Result<std::optional<app::beneath::Fd>> open_shelves(const Shelves& shelves, bool make) {
    // An error means the folder could not be opened; an empty optional means it does not exist.
    // shelve_changes and import_shelf pass `make` and take the handle as present, while readers
    // pass false and must test both layers.
    auto opened = app::open_rooted_folder(shelves.root, shelves.folder(), make);
    if (!opened) return std::unexpected(shelf_file_failure(opened.error(), shelves.folder()));
    return std::move(*opened);
}

// Whether the shelf `id` holds its patch as a regular file (a link there is not followed).
bool shelf_has_patch(int folder, const std::string& id) {
    // O_PATH gives a handle good enough for looking up an entry without asking for read access to
    // the folder. A name that is not a folder fails here, so stray files among the shelves are not
    // taken for shelves.
    auto shelf = app::beneath::open_beneath_no_links(folder, id, O_PATH | O_DIRECTORY);
    if (!shelf) return false;
    auto st = app::beneath::stat_entry(shelf->get(), "shelved.patch");
    return st && S_ISREG(st->st_mode);
}

// Opens the shelf folder for a single check. A folder that is absent or cannot be opened counts as
// holding no patch, so shelf_folder answers NotFound in both cases.
bool shelf_has_patch(const Shelves& shelves, const std::string& id) {
    auto folder = open_shelves(shelves, false);
    return folder && *folder && shelf_has_patch((*folder)->get(), id);
}

// Milliseconds since the Unix epoch. A clock set before 1970 would give a negative count, which is
// raised to 0.
double shelf_now_ms() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return ms < 0 ? 0.0 : static_cast<double>(ms);
}

// Rebuilds the file list from the patch text, carrying over path, kind and old path. delete_shelf
// and list_shelves use it so that the list matches the patch actually stored.
std::vector<ChangedFile> shelf_changed_files_of(std::string_view patch) {
    std::vector<ChangedFile> files;
    for (auto& file : parse_patch_files(patch))
        files.push_back(ChangedFile{.path = file.path, .kind = file.kind, .old_path = file.old_path});
    return files;
}

nlohmann::ordered_json shelf_text_or_null(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// JSON has no form for NaN or infinity, so a time that is not finite is written as null.
nlohmann::ordered_json shelf_time_json(double ms) {
    return std::isfinite(ms) ? nlohmann::ordered_json(ms) : nlohmann::ordered_json(nullptr);
}

// The two optionals mean different things: an empty outer one says the member has the wrong type,
// an empty inner one says it is missing or null. Callers must test the outer before using the
// inner.
std::optional<std::optional<std::string>> shelf_optional_text(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return std::nullopt;
    return std::optional<std::string>(it->get<std::string>());
}

// A private scratch folder (mkdtemp, 0700) for one section's index.
Result<fs::path> make_scratch_dir() {
    fs::path parent = private_scratch_parent();
    if (parent.empty()) return std::unexpected(shelf_io_failure(ENOENT));
    std::error_code ec;
    // A failure here is left to surface in mkdtemp below, which cannot create its folder without
    // the parent and reports that through errno.
    fs::create_directories(parent, ec);
    std::string pattern = (parent / "tarnwick-patch-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, which is why the pattern must be a
    // writable string and why it holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(shelf_io_failure(errno));
    return fs::path(pattern);
}

// Reads one path from the index that `env` names; ":path" is git's notation for the staged entry.
// Text with a NUL byte or invalid UTF-8 is refused, so a caller never gets content it could not
// place in JSON.
Result<std::string> read_index_text(const RepoHandle& repo, const EnvPairs& env, const std::string& path) {
    auto shown = run_git_strict_env(repo.root, {"show", ":" + path}, std::nullopt, env);
    if (!shown) return std::unexpected(shown.error());
    if (shown->out.find('\0') != std::string::npos) return std::unexpected(shelf_invalid("binary file"));
    if (!app::is_valid_utf8(shown->out)) return std::unexpected(shelf_invalid("non-UTF-8 file"));
    return std::move(shown->out);
}

// Rebuilds the old and new text of one section, as the slower route when shelf_batch_texts gives
// up. Both texts come back or neither does: a failure at any step yields an empty pair, and
// shelf_diff then still shows the patch without them.
std::pair<std::optional<std::string>, std::optional<std::string>> shelf_section_texts(
    const RepoHandle& repo, const PatchSection& section) {
    auto scratch = make_scratch_dir();
    if (!scratch) return {};
    fs::path index = *scratch / "index";
    EnvPairs env = {{"GIT_INDEX_FILE", index.string()}};
    auto texts = [&]() -> Result<std::pair<std::string, std::string>> {
        // Git collects the blobs named by the patch's own index lines into a new index at this
        // path. The old text is thus the one the patch was made from, whatever the work tree holds
        // now.
        auto ancestor = run_git_strict_env(
            repo.root, {"apply", "--build-fake-ancestor=" + index.string(), "-"}, section.text, env);
        if (!ancestor) return std::unexpected(ancestor.error());
        std::string before;
        // The old text has to be read before the next git call, which changes this same index. An
        // added file has no old side and keeps the empty string; a renamed one is looked up under
        // its old path.
        if (section.file.kind != FileStatusKind::added) {
            auto read = read_index_text(repo, env, section.file.old_path.value_or(section.file.path));
            if (!read) return std::unexpected(read.error());
            before = std::move(*read);
        }
        // With --cached the patch is applied to the scratch index and not to files on disk, after
        // which the new text can be read from that index.
        auto applied = run_git_strict_env(
            repo.root, {"apply", "--cached", "--binary", "--whitespace=nowarn", "-"}, section.text, env);
        if (!applied) return std::unexpected(applied.error());
        std::string after;
        if (section.file.kind != FileStatusKind::deleted) {
            auto read = read_index_text(repo, env, section.file.path);
            if (!read) return std::unexpected(read.error());
            after = std::move(*read);
        }
        return std::pair{std::move(before), std::move(after)};
    }();
    // Runs after the lambda has returned, on success and on failure alike, so the scratch folder
    // goes either way. The error code overload keeps a failed removal from throwing and from
    // hiding the texts.
    std::error_code ec;
    fs::remove_all(*scratch, ec);
    if (!texts) return {};
    return {std::move(texts->first), std::move(texts->second)};
}

// "<mode> <oid> <stage>\t<path>\0" lines as path -> oid.
std::map<std::string, std::string> shelf_index_blobs(std::string_view listing) {
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    while (at < listing.size()) {
        auto end = listing.find('\0', at);
        std::string_view entry =
            listing.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? listing.size() : end + 1;
        auto tab = entry.find('\t');
        auto space = entry.find(' ');
        if (tab == std::string_view::npos || space == std::string_view::npos) continue;
        auto second = entry.find(' ', space + 1);
        if (second == std::string_view::npos || second > tab) continue;
        out[std::string(entry.substr(tab + 1))] = std::string(entry.substr(space + 1, second - space - 1));
    }
    return out;
}

// The texts of every text section from one fake-ancestor index, one `apply --cached` and one
// `cat-file --batch` for the whole shelf; none when any step fails, so the caller goes file by file
// and gets the same answers.
std::optional<std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>>
shelf_batch_texts(const RepoHandle& repo, const std::vector<const PatchSection*>& sections) {
    // A path may occur once across the whole shelf, as a new or an old path. If one section
    // renames a to b and another adds a, then a is seen twice and the batch gives up: in one
    // shared index the sections would affect each other, while the route by single file gives each
    // its own index.
    std::set<std::string> seen;
    std::string joined;
    for (const auto* section : sections) {
        if (!seen.insert(section->file.path).second) return std::nullopt;
        if (section->file.old_path && !seen.insert(*section->file.old_path).second) return std::nullopt;
        joined += section->text;
    }
    auto scratch = make_scratch_dir();
    if (!scratch) return std::nullopt;
    // The function has many early returns, so the scratch folder is removed by a destructor. It
    // uses the error code overload because a destructor must not throw.
    struct Cleanup {
        fs::path folder;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } cleanup{*scratch};
    fs::path index = *scratch / "index";
    EnvPairs env = {{"GIT_INDEX_FILE", index.string()}};
    if (!run_git_strict_env(repo.root, {"apply", "--build-fake-ancestor=" + index.string(), "-"}, joined,
                            env))
        return std::nullopt;
    // This listing must be taken before the patch is applied below, since both steps work on the
    // same index file. With -z the paths are not quoted and entries end in NUL, which is the form
    // shelf_index_blobs expects.
    auto before_list = run_git_strict_env(repo.root, {"ls-files", "-s", "-z"}, std::nullopt, env);
    if (!before_list) return std::nullopt;
    auto before = shelf_index_blobs(before_list->out);
    if (!run_git_strict_env(repo.root, {"apply", "--cached", "--binary", "--whitespace=nowarn", "-"}, joined,
                            env))
        return std::nullopt;
    auto after_list = run_git_strict_env(repo.root, {"ls-files", "-s", "-z"}, std::nullopt, env);
    if (!after_list) return std::nullopt;
    auto after = shelf_index_blobs(after_list->out);
    // Ids from both listings go into one request. An unchanged or shared blob may be asked for
    // twice, which is harmless because the answers are kept by id.
    std::string wanted;
    for (const auto& [path, oid] : before) wanted += oid + "\n";
    for (const auto& [path, oid] : after) wanted += oid + "\n";
    auto batch = run_git_strict_env(repo.root, {"cat-file", "--batch"}, wanted, env);
    if (!batch) return std::nullopt;
    std::map<std::string, std::string> blobs;
    std::string_view out = batch->out;
    // Each answer is a header line "<oid> <type> <size>", then that many bytes, then a newline.
    // For "ab12 blob 3" the next 3 bytes are the content and 4 are skipped. The size decides where
    // the content ends, since the content may itself contain newlines.
    while (!out.empty()) {
        auto eol = out.find('\n');
        if (eol == std::string_view::npos) break;
        std::string_view header = out.substr(0, eol);
        out.remove_prefix(eol + 1);
        auto first = header.find(' ');
        auto last = header.rfind(' ');
        // A header with a single space has the same first and last space; no content follows it,
        // so just the header line is consumed.
        if (first == std::string_view::npos || first == last) continue;  // "<oid> missing"
        std::size_t size = std::stoull(std::string(header.substr(last + 1)));
        // A size beyond what is left means the output was cut short, so the whole batch is dropped
        // rather than returning a shortened text.
        if (size > out.size()) return std::nullopt;
        blobs[std::string(header.substr(0, first))] = std::string(out.substr(0, size));
        // The min keeps the skip inside the view when the newline after the last blob is absent;
        // removing more than the view holds would be undefined.
        out.remove_prefix(std::min(out.size(), size + 1));
    }
    // Looks up path to id to content. A missing entry, a missing blob, a NUL byte or invalid UTF-8
    // gives no text, the same refusals read_index_text makes.
    auto text_of = [&](const std::map<std::string, std::string>& entries,
                       const std::string& path) -> std::optional<std::string> {
        auto entry = entries.find(path);
        if (entry == entries.end()) return std::nullopt;
        auto blob = blobs.find(entry->second);
        if (blob == blobs.end() || blob->second.find('\0') != std::string::npos ||
            !app::is_valid_utf8(blob->second))
            return std::nullopt;
        return blob->second;
    };
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> texts;
    // Adds exactly one pair for each section, in order, because shelf_diff pairs them up by
    // position. When one side has no text both are left empty, as shelf_section_texts does.
    for (const auto* section : sections) {
        const auto& file = section->file;
        std::optional<std::string> old_text = file.kind == FileStatusKind::added
                                                  ? std::optional<std::string>("")
                                                  : text_of(before, file.old_path.value_or(file.path));
        std::optional<std::string> new_text =
            file.kind == FileStatusKind::deleted ? std::optional<std::string>("") : text_of(after, file.path);
        if (!old_text || !new_text)
            texts.emplace_back();
        else
            texts.emplace_back(std::move(old_text), std::move(new_text));
    }
    return texts;
}

}  // namespace

void fail_next_shelf_write_for_test(bool fail) { fail_next_write = fail; }

nlohmann::ordered_json to_json(const Shelf& shelf) {
    // ordered_json keeps the order of insertion, so the order of these statements is the order of
    // the keys in the output.
    nlohmann::ordered_json out;
    out["id"] = shelf.id;
    out["name"] = shelf.name;
    out["timeMs"] = shelf_time_json(shelf.time_ms);
    out["branch"] = shelf_text_or_null(shelf.branch);
    out["repo"] = shelf_text_or_null(shelf.repo);
    auto files = nlohmann::ordered_json::array();
    for (const auto& file : shelf.files) files.push_back(to_json(file));
    out["files"] = std::move(files);
    return out;
}

nlohmann::ordered_json to_json(const ShelfFileDiff& diff) {
    nlohmann::ordered_json out;
    out["path"] = diff.path;
    out["patch"] = diff.patch;
    out["before"] = shelf_text_or_null(diff.before);
    out["after"] = shelf_text_or_null(diff.after);
    return out;
}

// Builds the shelf.json text. The members stand in the order of kNames in the reader, and a
// missing branch, old path or repository is written as null rather than left out.
std::string write_shelf_json(const ShelfInfo& info) {
    nlohmann::ordered_json out;
    out["name"] = info.name;
    out["timeMs"] = shelf_time_json(info.time_ms);
    out["branch"] = shelf_text_or_null(info.branch);
    auto files = nlohmann::ordered_json::array();
    for (const auto& file : info.files) {
        nlohmann::ordered_json item;
        item["path"] = file.path;
        item["kind"] = std::string(file_status_name(file.kind));
        item["oldPath"] = shelf_text_or_null(file.old_path);
        files.push_back(std::move(item));
    }
    out["files"] = std::move(files);
    out["repo"] = shelf_text_or_null(info.repo);
    // The replace handler swaps invalid UTF-8 for the replacement character. The default handler
    // would throw, and a name or path need not be valid UTF-8.
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// Reads one entry of the file list, giving a message for the first thing that does not fit. Path
// and kind are required; the old path may be missing or null.
Expected<ChangedFile, std::string> read_shelved_file(const nlohmann::json& item) {
    if (!item.is_object()) return std::unexpected(app::invalid_type(item, "struct ChangedFile"));
    auto path = item.find("path");
    auto kind = item.find("kind");
    if (path == item.end()) return std::unexpected("missing field `path`");
    if (!path->is_string()) return std::unexpected(app::invalid_type(*path, "a string"));
    if (kind == item.end()) return std::unexpected("missing field `kind`");
    if (!kind->is_string()) return std::unexpected(app::invalid_type(*kind, "a string"));
    auto parsed_kind = parse_file_status(kind->get<std::string>());
    if (!parsed_kind) return std::unexpected(parsed_kind.error().message());
    auto old_path = shelf_optional_text(item, "oldPath");
    // Indexing a const JSON object needs the key to exist. That holds here, since
    // shelf_optional_text reports a wrong type just for a member it found.
    if (!old_path) return std::unexpected(app::invalid_type(item["oldPath"], "a string"));
    return ChangedFile{.path = path->get<std::string>(), .kind = *parsed_kind, .old_path = *old_path};
}

}  // namespace

// Reads a record in either of two forms, an object with named members or an array in the order of
// kNames. Both are first reduced to five pointers, so the checks on type and presence are written
// once. The error is plain text, which the two public wrappers treat differently.
static Expected<ShelfInfo, std::string> read_shelf_info_text_read(std::string_view text) {
    auto parsed = app::parse_refusing_duplicates<nlohmann::json>(
        text, [](const app::KeyPlace&, std::string_view) { return true; }, app::kStoredFileLimits,
        "shelf.json");
    if (!parsed) return std::unexpected(parsed.error());
    const auto& value = *parsed;
    // The members by name, or by position in the array form: name, timeMs, branch, files, repo.
    static constexpr const char* kNames[] = {"name", "timeMs", "branch", "files", "repo"};
    // A null pointer stands for a member that is absent, which is distinct from one present with
    // the JSON value null. The pointers refer into `parsed`, which must outlive them.
    const nlohmann::json* members[5] = {};
    if (value.is_object()) {
        for (std::size_t i = 0; i < 5; ++i)
            if (auto it = value.find(kNames[i]); it != value.end()) members[i] = &*it;
    } else if (value.is_array()) {
        // A longer array is refused, but a shorter one is judged by what it lacks. Four elements
        // are enough, as the last is the optional repository; with three, the file list is missing
        // and the message is "invalid length 3".
        if (value.size() > 5)
            return std::unexpected("invalid length " + std::to_string(value.size()) +
                                   ", expected struct Info with 5 elements");
        for (std::size_t i = 0; i < value.size(); ++i) members[i] = &value[i];
    } else {
        return std::unexpected(app::invalid_type(value, "struct Info"));
    }
    const bool positional = value.is_array();
    auto missing = [&](std::size_t i) {
        return positional ? "invalid length " + std::to_string(i) + ", expected struct Info with 5 elements"
                          : "missing field `" + std::string(kNames[i]) + "`";
    };
    ShelfInfo info;
    if (members[0] == nullptr) return std::unexpected(missing(0));
    if (!members[0]->is_string()) return std::unexpected(app::invalid_type(*members[0], "a string"));
    info.name = members[0]->get<std::string>();
    if (members[1] == nullptr) return std::unexpected(missing(1));
    if (!members[1]->is_number()) return std::unexpected(app::invalid_type(*members[1], "f64"));
    info.time_ms = members[1]->get<double>();
    // Branch and repository may be absent or null and then stay empty; another type that is not a
    // string fails the whole record.
    for (auto [index, slot] : {std::pair{2, &info.branch}, std::pair{4, &info.repo}}) {
        const auto* member = members[index];
        if (member == nullptr || member->is_null()) continue;
        if (!member->is_string()) return std::unexpected(app::invalid_type(*member, "a string"));
        *slot = member->get<std::string>();
    }
    if (members[3] == nullptr) return std::unexpected(missing(3));
    if (!members[3]->is_array()) return std::unexpected(app::invalid_type(*members[3], "a sequence"));
    // One bad entry rejects the whole record, so a partly read file list is never returned.
    for (const auto& item : *members[3]) {
        auto file = read_shelved_file(item);
        if (!file) return std::unexpected(file.error());
        info.files.push_back(std::move(*file));
    }
    return info;
}

Result<ShelfInfo> read_shelf_info_text(std::string_view text) {
    return record_result(read_shelf_info_text_read(text));
}

// Drops the reason for a failure, for callers such as read_shelf_entry that just need to know
// whether a usable record exists.
std::optional<ShelfInfo> parse_shelf_json(std::string_view text) {
    auto info = read_shelf_info_text_read(text);
    if (!info) return std::nullopt;
    return std::move(*info);
}

// Turns a display name into a folder name of letters, digits and other numerals, with each run of
// other characters as one underscore: "Fix: login" gives "Fix_login". Such a result passes the id
// check in shelf_folder, as it holds no slash and does not start with a dot. The limit is 60 code
// points, at most 240 bytes of UTF-8.
std::string shelf_name_slug(std::string_view name) {
    std::string out;
    std::size_t count = 0;
    bool pending_separator = false;
    int32_t i = 0;
    const auto length = static_cast<int32_t>(name.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    while (i < length && count < 60) {
        int32_t start = i;
        UChar32 c;
        // Moves `i` past one code point and sets `c` below zero for malformed bytes, which are
        // then handled like any other separator.
        U8_NEXT(bytes, i, length, c);
        bool keep = false;
        if (c >= 0) {
            auto type = u_charType(c);
            keep = u_isUAlphabetic(c) || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER ||
                   type == U_OTHER_NUMBER;
        }
        if (!keep) {
            // The underscore is noted here and written when the next kept character arrives.
            // Leading separators are therefore dropped, since `out` is still empty, and trailing
            // ones are never reached.
            pending_separator = !out.empty();
            continue;
        }
        if (pending_separator) {
            out += '_';
            pending_separator = false;
            // The underscore counts towards the 60, so when it takes the last place the slug ends
            // with it.
            if (++count == 60) break;
        }
        out.append(name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        ++count;
    }
    // A name with nothing to keep, such as "!!!", would give an empty folder name, so a fixed word
    // is used.
    return out.empty() ? std::string("shelf") : out;
}

// Finds the offset at which each file's part of the patch begins. Git patches are cut at "diff
// --git " lines; if there are none, the text is walked line by line and cut at "--- " and "+++ "
// pairs that lie outside a hunk.
std::vector<std::size_t> patch_file_starts(std::string_view patch) {
    std::vector<std::size_t> starts;
    // The marker counts just at the start of a line. File content inside a hunk has a space, plus
    // or minus in front of it, so the same words in a shelved file do not cut the patch.
    for (std::size_t at = patch.find("diff --git "); at != std::string_view::npos;
         at = patch.find("diff --git ", at + 1))
        if (at == 0 || patch[at - 1] == '\n') starts.push_back(at);
    if (!starts.empty()) return starts;
    // Lines of the current hunk still expected on the old and the new side. They are needed
    // because a removed line reading "-- x" appears in the patch as "--- x" and would otherwise
    // look like a file header.
    std::uint32_t old_left = 0;
    std::uint32_t new_left = 0;
    std::size_t at = 0;
    auto line_at = [&](std::size_t from) {
        auto end = patch.find('\n', from);
        return patch.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from + 1);
    };
    while (at < patch.size()) {
        std::string_view line = line_at(at);
        std::size_t next = at + line.size();
        if (old_left > 0 || new_left > 0) {
            if (!line.empty()) {
                if (line[0] == ' ') {
                    // A context line belongs to both sides. Subtracting the comparison takes off 1
                    // or 0, so the unsigned counters stop at zero instead of wrapping round.
                    old_left -= old_left > 0;
                    new_left -= new_left > 0;
                } else if (line[0] == '+') {
                    new_left -= new_left > 0;
                } else if (line[0] == '-') {
                    old_left -= old_left > 0;
                }
            }
        } else {
            std::string_view following = next < patch.size() ? line_at(next) : std::string_view();
            // Both header lines are required, one right after the other, so a lone "--- " line
            // outside a hunk starts nothing.
            if (line.size() > 3 && line.starts_with("--- ") && following.size() > 3 &&
                following.starts_with("+++ "))
                starts.push_back(at);
            old_left = new_left = 0;
        }
        if (line.size() >= 3 && line.starts_with("@@ ")) {
            std::string_view rest = line.substr(3);
            std::vector<std::string_view> fields;
            std::size_t p = 0;
            while (fields.size() < 2) {
                p = rest.find_first_not_of(" \t\r\n", p);
                if (p == std::string_view::npos) break;
                auto e = rest.find_first_of(" \t\r\n", p);
                fields.push_back(
                    rest.substr(p, e == std::string_view::npos ? std::string_view::npos : e - p));
                if (e == std::string_view::npos) break;
                p = e;
            }
            // Reads the line count of one side. From "@@ -3,2 +7 @@" the fields are "-3,2" and
            // "+7": the first gives 2, and the second has no comma, which in this format means 1.
            // A malformed or too large count becomes 0.
            auto count = [&](std::size_t index) -> std::uint32_t {
                if (index >= fields.size()) return 0;
                auto comma = fields[index].find(',');
                if (comma == std::string_view::npos) return 1;
                std::string_view digits = fields[index].substr(comma + 1);
                if (digits.starts_with('+')) digits.remove_prefix(1);
                // Ten digits are enough for the largest 32-bit value and cannot overflow the
                // 64-bit sum, so the range check after the loop is reliable.
                if (digits.empty() || digits.size() > 10) return 0;
                std::uint64_t n = 0;
                for (char c : digits) {
                    if (c < '0' || c > '9') return 0;
                    n = n * 10 + static_cast<std::uint64_t>(c - '0');
                }
                return n > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(n);
            };
            old_left = count(0);
            new_left = count(1);
        }
        at = next;
    }
    return starts;
}

// Cuts the patch into one section per file, each running to the next start or to the end. Text
// before the first start belongs to no section, and a piece in which no file is recognised is left
// out.
std::vector<PatchSection> split_patch_by_file(std::string_view patch) {
    std::vector<PatchSection> sections;
    auto starts = patch_file_starts(patch);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        std::size_t end = i + 1 < starts.size() ? starts[i + 1] : patch.size();
        std::string_view text = patch.substr(starts[i], end - starts[i]);
        auto files = parse_patch_files(text);
        if (files.empty()) continue;
        sections.push_back(PatchSection{std::string(text), std::move(files.front())});
    }
    return sections;
}

fs::path Shelves::folder() const { return root / ".tarnwick" / "shelf"; }

// Turns an id into the shelf's folder. Slashes, backslashes and a leading dot are refused first,
// so ids such as ".." cannot name a place outside the shelf folder. The patch must then exist, as
// its presence is what makes a folder a shelf.
Result<fs::path> shelf_folder(const Shelves& shelves, std::string_view id) {
    if (id.empty() || id.find('/') != std::string_view::npos || id.find('\\') != std::string_view::npos ||
        id.starts_with('.'))
        return std::unexpected(shelf_invalid("invalid shelf id '" + std::string(id) + "'"));
    if (!shelf_has_patch(shelves, std::string(id)))
        return std::unexpected(shelf_not_found("shelved changes '" + std::string(id) + "' not found"));
    return shelves.folder() / std::string(id);
}

// Reads the record, giving nothing for a missing, unreadable or malformed file alike. The id is
// joined to the path unchecked, so callers pass one that shelf_folder accepted or a name taken
// from the folder listing.
std::optional<ShelfInfo> read_shelf_entry(const Shelves& shelves, std::string_view id) {
    auto bytes = shelf_read_whole(shelves, shelves.folder() / std::string(id) / "shelf.json",
                                  app::kStoredFileLimits.max_bytes);
    if (!bytes) return std::nullopt;
    return parse_shelf_json(*bytes);
}

// Gives the whole patch once the id has been checked. Text that is not valid UTF-8 is an error
// here, so the functions that split or return the patch can rely on it being valid.
Result<std::string> read_shelved_patch(const Shelves& shelves, std::string_view id) {
    auto folder = shelf_folder(shelves, id);
    if (!folder) return std::unexpected(folder.error());
    auto text = shelf_read_whole(shelves, *folder / "shelved.patch");
    if (!text) return std::unexpected(text.error());
    if (!app::is_valid_utf8(*text))
        return std::unexpected(shelf_invalid("stream did not contain valid UTF-8"));
    return text;
}

Result<Shelf> shelve_op(const RepoHandle& repo, const Shelves& shelves, std::string_view name,
                        const std::vector<fs::path>& paths) {
    auto relative = repo_relative_all(repo, paths);
    if (!relative) return std::unexpected(relative.error());
    return shelve_changes(repo, shelves, name, *relative);
}

// Saves the changes of the given paths and then removes them from the work tree. The stages are
// ordered so that a failure before the last one leaves the work tree as it was. If the last stage
// fails, the error is returned and the shelf stays on disk with the changes in it.
Result<Shelf> shelve_changes(const RepoHandle& repo, const Shelves& shelves, std::string_view name,
                             const std::vector<std::string>& relative) {
    std::string display = app::trimmed_unicode(name);
    if (display.empty()) return std::unexpected(shelf_invalid("name must not be empty"));
    auto diff = temp_index_diff(repo, relative, false, false);
    if (!diff) return std::unexpected(diff.error());
    // A diff may list files and yet have a patch of nothing but white space, so both are tested
    // before a folder is made.
    if (diff->files.empty() || app::trim_unicode_space(diff->patch).empty())
        return std::unexpected(shelf_invalid("no changes to shelve"));
    // Refused before the work tree is touched: a shelf that could not be read back would lose them.
    if (diff->patch.size() > kShelfPatchMaxBytes)
        return std::unexpected(shelf_invalid("the changes are larger than " +
                                             std::to_string(kShelfPatchMaxBytes) +
                                             " bytes, the most a shelf holds"));
    auto opened = open_shelves(shelves, true);
    if (!opened) return std::unexpected(opened.error());
    const int shelves_fd = (*opened)->get();
    std::string slug = shelf_name_slug(display);
    std::string id = slug;
    // The folder is made exclusively, so two shelves never share one.
    for (int n = 2;; ++n) {
        // mkdirat fails with EEXIST for a name in use, so checking and claiming are a single step.
        // If "fix" is taken the next tries are "fix_2" and "fix_3"; another errno ends the loop
        // with an error.
        if (::mkdirat(shelves_fd, id.c_str(), 0777) == 0) break;
        if (errno != EEXIST) return std::unexpected(shelf_io_failure(errno));
        id = slug + "_" + std::to_string(n);
    }
    const fs::path folder = shelves.folder() / id;
    auto head = head_info(repo);
    if (!head) return std::unexpected(head.error());
    ShelfInfo info{.name = display,
                   .time_ms = shelf_now_ms(),
                   .branch = head->branch,
                   .files = diff->files,
                   // The root as the repository's answers name it, so it finds the repository again.
                   .repo = app::path_to_text(repo.root.native())};
    // The record is attempted just when the patch was written, and either failure reaches the same
    // cleanup below, which removes the new folder while the work tree is still untouched.
    auto written = shelf_write_durably(shelves, folder / "shelved.patch", diff->patch);
    if (written) written = shelf_write_durably(shelves, folder / "shelf.json", write_shelf_json(info));
    if (!written) {
        ignore_failure(app::beneath::remove_entry(shelves_fd, id), "the write's failure is what is answered");
        return std::unexpected(written.error());
    }
    // Only now that both files are safely on disk are the changes taken out of the work tree.
    if (auto reverted = revert_shelved_files(repo, diff->files); !reverted)
        return std::unexpected(reverted.error());
    return Shelf{.id = id,
                 .name = info.name,
                 .time_ms = info.time_ms,
                 .branch = info.branch,
                 .repo = info.repo,
                 .files = diff->files};
}

// Takes shelved files back to their state in HEAD. Files that HEAD should have are restored from
// it; added files are dropped from the index and deleted. Before the first commit there is nothing
// to restore from, so every file goes the second way.
Result<void> revert_shelved_files(const RepoHandle& repo, const std::vector<ChangedFile>& files) {
    auto born = head_is_born(repo);
    if (!born) return std::unexpected(born.error());
    std::vector<std::string> restore;
    std::vector<std::string> remove;
    for (const auto& file : files)
        (*born && file.kind != FileStatusKind::added ? restore : remove).push_back(file.path);
    if (!restore.empty()) {
        // Literal pathspecs make a name with "*" or "[" match itself alone instead of acting as a
        // pattern, and "--" keeps a name that starts with a dash from being read as an option.
        std::vector<std::string> args = {"--literal-pathspecs", "restore", "--source=HEAD", "--staged",
                                         "--worktree",          "--"};
        args.insert(args.end(), restore.begin(), restore.end());
        auto restored = run_git_strict(repo.root, args);
        if (!restored) return std::unexpected(restored.error());
    }
    if (!remove.empty()) {
        // --cached leaves the files on disk, which the loop below deletes one by one.
        // --ignore-unmatch keeps an untracked file, which has no index entry, from failing the
        // command.
        std::vector<std::string> args = {"--literal-pathspecs", "rm", "--cached", "-q", "-r",
                                         "--ignore-unmatch",    "--"};
        args.insert(args.end(), remove.begin(), remove.end());
        auto removed = run_git_strict(repo.root, args);
        if (!removed) return std::unexpected(removed.error());
        for (const auto& path : remove) {
            fs::path file = repo_join(repo, path);
            std::error_code ec;
            // The status is that of the path itself, so a symbolic link is removed and its target
            // is left alone. Folders and paths that are already gone are passed over.
            auto status = fs::symlink_status(file, ec);
            if (ec || !(fs::is_regular_file(status) || fs::is_symlink(status))) continue;
            // remove returns false without an error when the file vanished in the meantime, so the
            // error code is tested too and that case counts as done.
            if (!fs::remove(file, ec) && ec) return std::unexpected(shelf_io_failure(ec));
        }
    }
    return {};
}

// Lists the shelves, newest first. A shelf folder that is missing or cannot be read gives an empty
// list, but a patch that cannot be read, or is not valid UTF-8, fails the whole call.
Result<std::vector<Shelf>> list_shelves(const Shelves& shelves) {
    std::vector<Shelf> out;
    auto opened = open_shelves(shelves, false);
    if (!opened || !*opened) return out;
    auto names = app::beneath::list_names((*opened)->get());
    if (!names) return out;
    for (const auto& name : *names) {
        if (!shelf_has_patch((*opened)->get(), name)) continue;
        const fs::path folder = shelves.folder() / name;
        Shelf shelf;
        // The id handed out is made valid UTF-8, while lookups on disk in this loop keep using the
        // raw `name`.
        shelf.id = app::to_valid_utf8(name);
        if (auto info = read_shelf_entry(shelves, name)) {
            shelf.name = info->name;
            shelf.time_ms = info->time_ms;
            shelf.branch = info->branch;
            shelf.repo = info->repo;
        } else {
            // A shelf whose record is missing or unreadable is still listed, under its id.
            shelf.name = shelf.id;
        }
        auto text = shelf_read_whole(shelves, folder / "shelved.patch");
        if (!text) return std::unexpected(text.error());
        if (!app::is_valid_utf8(*text))
            return std::unexpected(shelf_invalid("stream did not contain valid UTF-8"));
        // The files come from the patch and not from the record, so the list is right even if the
        // record is absent or out of step.
        shelf.files = shelf_changed_files_of(*text);
        out.push_back(std::move(shelf));
    }
    // Comparing b with a puts later times first: for 200 and 100 the one with 200 leads.
    // strong_order ranks NaN as well, which plain "<" does not, and sorting needs a consistent
    // order. Equal times fall back to the name.
    std::ranges::stable_sort(out, [](const Shelf& a, const Shelf& b) {
        auto order = std::strong_order(b.time_ms, a.time_ms);
        if (order != 0) return order < 0;
        return a.name < b.name;
    });
    return out;
}

// Gives the whole patch, or with `path` the sections of that file joined in order. The match is on
// the current path, so a renamed file is not found under its old name.
Result<std::string> shelf_patch(const Shelves& shelves, std::string_view id,
                                const std::optional<std::string>& path) {
    auto text = read_shelved_patch(shelves, id);
    if (!text || !path) return text;
    std::string out;
    bool found = false;
    for (const auto& section : split_patch_by_file(*text))
        if (section.file.path == *path) {
            out += section.text;
            found = true;
        }
    if (!found) return std::unexpected(shelf_not_found("shelved file not found"));
    return out;
}

// Applies a shelf, or one file of it, to the work tree. With `remove` the applied part is deleted
// from the shelf afterwards, but conflicts keep it, so the patch is still there while they are
// being resolved.
Result<ApplyOutcome> unshelve(const RepoHandle& repo, const Shelves& shelves, std::string_view id,
                              bool remove, const std::optional<std::string>& path) {
    auto patch = shelf_patch(shelves, id, path);
    if (!patch) return std::unexpected(patch.error());
    auto outcome = apply_patch_to_worktree(repo, *patch);
    if (!outcome) return std::unexpected(outcome.error());
    if (remove && outcome->conflicts.empty())
        if (auto deleted = delete_shelf(shelves, id, path); !deleted) return std::unexpected(deleted.error());
    return outcome;
}

// Deletes a whole shelf, or with `path` rewrites it without that file. Removing the last file
// removes the folder, so no shelf is left with an empty patch.
Result<void> delete_shelf(const Shelves& shelves, std::string_view id,
                          const std::optional<std::string>& path) {
    // Below the project's root: a link on the way is not followed out of it.
    const auto remove = [&](const fs::path& folder) -> Result<void> {
        if (auto removed = app::remove_rooted(shelves.root, folder); !removed)
            return std::unexpected(shelf_file_failure(removed.error(), folder));
        return {};
    };
    if (!path) {
        auto folder = shelf_folder(shelves, id);
        if (!folder) return std::unexpected(folder.error());
        return remove(*folder);
    }
    // The text is not used; the call is there to fail with NotFound when the shelf has no such
    // file, before anything is changed.
    if (auto named = shelf_patch(shelves, id, path); !named) return std::unexpected(named.error());
    auto text = read_shelved_patch(shelves, id);
    if (!text) return std::unexpected(text.error());
    std::string kept;
    for (const auto& section : split_patch_by_file(*text))
        if (section.file.path != *path) kept += section.text;
    auto folder = shelf_folder(shelves, id);
    if (!folder) return std::unexpected(folder.error());
    if (kept.empty()) return remove(*folder);
    // The record is rewritten below, so it must be readable; this is settled before either file is
    // touched.
    auto info = read_shelf_entry(shelves, id);
    if (!info) return std::unexpected(shelf_invalid("shelf metadata is missing"));
    info->files = shelf_changed_files_of(kept);
    // The patch goes first because it decides what the shelf contains. If the second write fails,
    // list_shelves still shows the right files.
    if (auto written = shelf_write_durably(shelves, *folder / "shelved.patch", kept); !written)
        return written;
    return shelf_write_durably(shelves, *folder / "shelf.json", write_shelf_json(*info));
}

// Changes the display name in the record; the folder, and with it the id, stays the same, so ids
// held elsewhere remain valid.
Result<void> rename_shelf(const Shelves& shelves, std::string_view id, std::string_view name) {
    std::string display = app::trimmed_unicode(name);
    if (display.empty()) return std::unexpected(shelf_invalid("name must not be empty"));
    auto folder = shelf_folder(shelves, id);
    if (!folder) return std::unexpected(folder.error());
    // A shelf without a readable record gets a new one dated now. Its file list stays empty, which
    // does not affect list_shelves, as that reads the files from the patch.
    auto info = read_shelf_entry(shelves, id).value_or(ShelfInfo{.name = {}, .time_ms = shelf_now_ms()});
    info.name = display;
    return shelf_write_durably(shelves, *folder / "shelf.json", write_shelf_json(info));
}

// Stores a patch given as text as a new shelf, without touching a work tree. The record has no
// branch, and the repository is whatever the caller passes.
Result<void> import_shelf(const Shelves& shelves, std::string_view name, std::string_view patch,
                          const std::optional<std::string>& repo) {
    auto files = shelf_changed_files_of(patch);
    auto sections = split_patch_by_file(patch);
    // The files found in the whole patch must be as many as the sections it splits into. Otherwise
    // a file would be out of reach for the functions that work section by section, such as
    // shelf_diff and delete_shelf.
    if (files.empty() || files.size() != sections.size())
        return std::unexpected(shelf_invalid("no file changes found in the patch"));
    if (patch.size() > kShelfPatchMaxBytes)
        return std::unexpected(shelf_invalid("the patch is larger than " +
                                             std::to_string(kShelfPatchMaxBytes) +
                                             " bytes, the most a shelf holds"));
    auto opened = open_shelves(shelves, true);
    if (!opened) return std::unexpected(opened.error());
    std::string id = shelf_name_slug(name);
    // Creating the folder is also the test for a free name, as in shelve_changes, but here each
    // clash adds one underscore: "fix", "fix_", "fix__".
    while (::mkdirat((*opened)->get(), id.c_str(), 0777) != 0) {
        if (errno != EEXIST) return std::unexpected(shelf_io_failure(errno));
        id += "_";
    }
    const fs::path folder = shelves.folder() / id;
    ShelfInfo info{.name = std::string(name),
                   .time_ms = shelf_now_ms(),
                   .branch = std::nullopt,
                   .files = files,
                   .repo = repo};
    if (auto written = shelf_write_durably(shelves, folder / "shelved.patch", patch); !written)
        return written;
    return shelf_write_durably(shelves, folder / "shelf.json", write_shelf_json(info));
}

// An invalid or unknown id is an error. An empty answer means the shelf exists but its record is
// unreadable or names no repository.
Result<std::optional<std::string>> shelf_repo(const Shelves& shelves, std::string_view id) {
    auto folder = shelf_folder(shelves, id);
    if (!folder) return std::unexpected(folder.error());
    auto info = read_shelf_entry(shelves, id);
    return info ? info->repo : std::nullopt;
}

// Gives each file's patch with its old and new text where they can be rebuilt. One batch for the
// shelf is tried first because it needs a fixed number of git runs; the fallback needs up to four
// for each file.
Result<std::vector<ShelfFileDiff>> shelf_diff(const RepoHandle& repo, const Shelves& shelves,
                                              std::string_view id) {
    auto text = read_shelved_patch(shelves, id);
    if (!text) return std::unexpected(text.error());
    auto sections = split_patch_by_file(*text);
    std::vector<const PatchSection*> text_sections;
    // The pointers refer to elements of `sections`, which must not grow or be reordered while they
    // are in use.
    for (const auto& section : sections)
        if (!section.file.binary) text_sections.push_back(&section);
    auto batch = text_sections.empty() ? std::nullopt : shelf_batch_texts(repo, text_sections);
    std::vector<ShelfFileDiff> out;
    std::size_t next_text = 0;
    for (const auto& section : sections) {
        ShelfFileDiff diff{.path = section.file.path, .patch = section.text, .before = {}, .after = {}};
        if (!section.file.binary) {
            // The position moves on for text sections alone, matching how text_sections was
            // filled. With text, binary, text the two text files take pairs 0 and 1, and the
            // binary one keeps empty texts.
            if (batch)
                std::tie(diff.before, diff.after) = (*batch)[next_text++];
            else
                std::tie(diff.before, diff.after) = shelf_section_texts(repo, section);
        }
        out.push_back(std::move(diff));
    }
    return out;
}

}  // namespace tarnwick::vcs
