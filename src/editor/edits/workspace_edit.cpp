/*
 * Plans text edits over open documents and files on disk, writes them as one batch and remembers
 * them for undo and redo. prepare and apply group the edits by path, check the thread's roots,
 * fingerprint the files and have apply_file_edits compute each before and after. apply and turn
 * then hand the writes to write_file_set, which makes the old contents and an intent durable
 * before it replaces a file. The prepared and applied lists and the id counter share one mutex,
 * held for the whole of each call.
 */
#include "editor/edits/workspace_edit.h"
#include "core/expected.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <thread>
#include <unordered_map>

#include "core/atomic_write.h"
#include "core/editor_error.h"
#include "core/regular_file.h"
#include "core/siphash.h"
#include "core/utf8.h"
#include "core/wire.h"
#include "editor/edits/intent.h"
#include "editor/history/blake3_hash.h"
#include "editor/text/buffer.h"
#include "encodings/encoding.h"

namespace tarnwick::editor::edits {

namespace {

AppError editor_error(EditorErrorKind kind, std::string message, const fs::path& path) {
    EditorError error{.kind = kind, .message = std::move(message)};
    error.path = app::to_valid_utf8(path.native());
    return errors::editor_failure(std::move(error));
}

std::string shown(const fs::path& path) { return app::to_valid_utf8(path.native()); }

// Whether `root`'s components lead `path`'s.
bool leads(const fs::path& root, const fs::path& path) {
    // Whole components are compared, so /work/app leads /work/app/x.c but not /work/apple/x.c. A
    // path leads itself.
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator
        if (p == path.end() || *r != *p) return false;
    }
    return true;
}

Expected<std::string, EditorIoError> read_bytes(const fs::path& path, std::uint64_t limit) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec) return std::unexpected(editor_io_error_from_io(ec));
    if (fs::is_directory(status))
        return std::unexpected(EditorIoError{shown(path) + " is a directory", IoErrorClass::invalid});
    const auto size = fs::file_size(path, ec);
    if (ec) return std::unexpected(editor_io_error_from_io(ec));
    // Tested before the buffer is allocated, so a huge file costs no memory.
    if (size > limit)
        return std::unexpected(EditorIoError{
            shown(path) + " is too large to open (" + std::to_string(size / (1024 * 1024)) + " MiB)",
            IoErrorClass::too_large});
    auto opened = app::open_regular_file(path);
    // An error with a kind comes with its own cause text and is passed on as invalid. One without
    // is a plain system error, mapped by its code so that a missing file can still be told from
    // other failures, as disk_before needs.
    if (!opened) {
        if (!opened.error().kind.empty())
            return std::unexpected(
                EditorIoError{shown(path) + ": " + opened.error().cause(), IoErrorClass::invalid});
        return std::unexpected(editor_io_error_from_io(opened.error().error));
    }
    std::string bytes;
    bytes.resize(size);
    auto got = app::beneath::read_full(opened->fd.get(), bytes.data(), bytes.size());
    if (!got) return std::unexpected(EditorIoError{shown(path) + " could not be read", IoErrorClass::other});
    // The file may have become shorter since its size was taken, so the string is cut to what was
    // really read.
    bytes.resize(*got);
    return bytes;
}

// A file over the limit gets an error with its size and the limit as numbers. The size is asked
// for again because EditorIoError carries only a message, and is 0 when that fails.
AppError plan_error(const fs::path& path, const EditorIoError& error) {
    if (error.kind == IoErrorClass::too_large) {
        EditorError e{.kind = EditorErrorKind::editor_too_large, .message = error.message};
        e.path = shown(path);
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        e.size = ec ? 0 : size;
        e.limit = kFingerprintLimit;
        return errors::editor_failure(std::move(e));
    }
    return editor_error_for_path(path, error);
}

text::LineEdit line_edit(const WireEdit& edit) {
    return {edit.new_text, edit.range.start.line, edit.range.start.character, edit.range.end.line,
            edit.range.end.character};
}

// Both sides count, because an edit kept for undo and redo holds both in memory.
std::size_t content_length(const FileWrite& write) {
    return write.before.data.size() + write.after.data.size();
}

// Finding a path among the documents resolves its links, which a store with none open can skip.
std::optional<DocId> open_document_at(const documents::DocumentStore& store, const fs::path& path) {
    if (store.open_document_ids().empty()) return std::nullopt;
    return store.document_id_by_path(path);
}

EditorIoError held_differently(const FileWrite& write) {
    return {shown(write.path) + " is held differently than the edit expected", IoErrorClass::internal};
}

}  // namespace

// ---- files ----

fs::path normalized_edit_path(std::string_view text) {
    // On Linux a backslash is part of a name, not a separator.
    const bool absolute = text.starts_with('/');
    // "/a//b/./c/" becomes /a/b/c, and "./x/./y" becomes ./x/y. A ".." is kept as it is, and
    // RootCheck refuses it later.
    fs::path out = absolute ? fs::path("/") : fs::path();
    bool first = true;
    std::size_t at = 0;
    while (at <= text.size()) {
        const auto next = text.find('/', at);
        const auto part =
            text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
        // A "." leading a relative path stays; any other is dropped.
        if (!part.empty() && (part != "." || (first && !absolute))) out /= std::string(part);
        if (!part.empty()) first = false;
        if (next == std::string_view::npos) break;
        at = next + 1;
    }
    return out;
}

// Groups keep the order in which their paths first appear. Each file needs a single plan: two
// plans for one file would both start from the old text, and the second write would discard the
// first.
std::vector<FileGroup> group_file_edits(const std::vector<FileEdit>& files) {
    std::vector<FileGroup> groups;
    // A normalised path is spelled one way, so equal components are equal text.
    std::unordered_map<std::string, std::size_t> seen;
    for (const auto& file : files) {
        auto path = normalized_edit_path(file.path);
        // For a/x.c, b.c and a//x.c, the third normalises to a/x.c, finds index 0 in the map and
        // adds its edits to the first group.
        auto [same, fresh] = seen.try_emplace(path.native(), groups.size());
        if (fresh) {
            groups.push_back({std::move(path), file.edits});
        } else {
            auto& edits = groups[same->second].edits;
            edits.insert(edits.end(), file.edits.begin(), file.edits.end());
        }
    }
    return groups;
}

namespace {

// The roots' final forms found once, and each folder's once: a file that is no link has its
// folder's final form and its own name, so only links and folders are resolved.
class RootCheck {
public:
    // Roots are kept in two forms: as written, for paths that do not exist yet, and with links
    // resolved, for those that do.
    explicit RootCheck(const std::vector<fs::path>& roots) {
        for (const auto& root : roots) {
            roots_.push_back(normalized_edit_path(root.native()));
            std::error_code ec;
            auto final_root = fs::canonical(root, ec);
            if (!ec) final_roots_.push_back(std::move(final_root));  // one not there is passed over
        }
    }

    bool outside(const fs::path& path) {
        if (!path.is_absolute()) return true;
        // /work/app/../other begins with the components of /work/app and yet names /work/other, so
        // comparing components is only sound without a "..".
        if (std::ranges::any_of(path, [](const fs::path& part) { return part == ".."; })) return true;
        // With no roots at all, every path is outside.
        if (std::ranges::none_of(roots_, [&](const fs::path& root) { return leads(root, path); }))
            return true;
        // If /work/app/link points to /etc, then /work/app/link/x passes the test above but
        // resolves to /etc/x, which no root leads.
        const auto resolved = final_form(path);
        if (!resolved) return false;  // not there yet: inside by its components
        return std::ranges::none_of(final_roots_,
                                    [&](const fs::path& root) { return leads(root, *resolved); });
    }

private:
    std::optional<fs::path> final_form(const fs::path& path) {
        struct stat info {};
        // lstat does not follow a link in the last component, so the link itself is seen here.
        if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
        std::error_code ec;
        // A link must be resolved as a whole, since its own name says nothing about its target.
        // The root folder, whose parent is itself, takes this way too.
        if (S_ISLNK(info.st_mode) || !path.has_parent_path() || path.parent_path() == path) {
            auto resolved = fs::canonical(path, ec);
            if (ec) return std::nullopt;
            return resolved;
        }
        // A new entry starts as none and stays so when resolving fails, so a failed folder is not
        // tried again for its other files.
        auto [folder, fresh] = folders_.try_emplace(path.parent_path());
        if (fresh) {
            auto resolved = fs::canonical(folder->first, ec);
            if (!ec) folder->second = std::move(resolved);
        }
        if (!folder->second) return std::nullopt;
        return *folder->second / path.filename();
    }

    std::vector<fs::path> roots_;  // normalised
    std::vector<fs::path> final_roots_;
    std::map<fs::path, std::optional<fs::path>> folders_;
};

}  // namespace

bool path_outside_roots(const fs::path& path, const std::vector<fs::path>& roots) {
    // Resolves the roots anew on each call; check_inside_roots shares one RootCheck over its whole
    // list.
    return RootCheck(roots).outside(path);
}

EditResult<void> check_inside_roots(const std::vector<fs::path>& paths, const std::vector<fs::path>& roots) {
    std::vector<std::string> outside;
    RootCheck check(roots);
    // The loop does not stop at the first path outside, so that the error can name them all.
    for (const auto& path : paths)
        if (check.outside(path)) outside.push_back(shown(path));
    if (outside.empty()) return {};
    std::string listed;
    for (const auto& path : outside) listed += (listed.empty() ? "" : ", ") + path;
    EditorError error{
        .kind = EditorErrorKind::editor_edit_outside_roots,
        .message = "the edit reaches " + listed + ", outside the roots of the thread; nothing was written"};
    // The first path is copied before the list is moved away on the next line.
    error.path = outside.front();
    error.paths = std::move(outside);
    return std::unexpected(errors::editor_failure(std::move(error)));
}

namespace {

// A 64-bit keyed hash over the content's length (8 bytes, little-endian) and the content.
std::uint64_t content_hash(std::string_view bytes) {
    app::SipHasher13 hasher;
    const std::uint64_t length = bytes.size();
    unsigned char length_bytes[8];
    // Shifting gives the same bytes on a machine of either byte order: a length of 258 is written
    // as 2, 1 and six zeros.
    for (int i = 0; i < 8; ++i) length_bytes[i] = static_cast<unsigned char>(length >> (8 * i));
    hasher.write(length_bytes, sizeof length_bytes);
    hasher.write(bytes);
    return hasher.finish();
}

// Seconds times a billion may not fit in 64 bits, hence the 128-bit type. 2 s and 5 ns give
// 2000000005; a time before 1970 gives 0.
unsigned __int128 modified_ns(const struct stat& info) {
    const auto seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    return seconds < 0 ? 0 : static_cast<unsigned __int128>(seconds) * 1000000000u + info.st_mtim.tv_nsec;
}

// The fingerprint, and the bytes it was taken from when the file exists.
struct FileState {
    FileFingerprint fingerprint;
    std::optional<std::string> bytes;
};

Expected<FileState, EditorIoError> file_state(const documents::DocumentStore& store, const fs::path& path) {
    FileState out;
    // An open document gets its version stamped besides the disk stamp below; unchanged_since
    // decides which of them counts.
    if (auto id = open_document_at(store, path)) {
        auto version = store.document_version(*id);
        if (!version) return std::unexpected(std::move(version).error());
        out.fingerprint.document = DocumentStamp{*id, *version};
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // A missing file is a valid state and no error: the fingerprint simply has no disk stamp
        // and there are no bytes.
        if (errno == ENOENT || errno == ENOTDIR) return out;
        return std::unexpected(editor_io_error_from_io(std::error_code(errno, std::generic_category())));
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > kFingerprintLimit)
        return std::unexpected(
            EditorIoError{shown(path) + " is too large to be edited", IoErrorClass::too_large});
    auto bytes = read_bytes(path, kFingerprintLimit);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    // The time comes from the stat made before the read. If the file is written in between, the
    // stamp pairs the old time with the new bytes, and a later comparison sees a change rather
    // than missing one.
    out.fingerprint.disk = DiskStamp{modified_ns(info), bytes->size(), content_hash(*bytes)};
    out.bytes = std::move(*bytes);
    return out;
}

// The fingerprint of a file this process just wrote with `bytes`: its time and size from the disk,
// its hash from the bytes themselves rather than read back. A file that does not hold as many bytes
// (someone wrote it since), or is open as a document, is read as any other.
Expected<FileFingerprint, EditorIoError> written_fingerprint(const documents::DocumentStore& store,
                                                             const fs::path& path, std::string_view bytes) {
    struct stat info {};
    if (open_document_at(store, path) || ::stat(path.c_str(), &info) != 0 ||
        static_cast<std::uint64_t>(info.st_size) != bytes.size())
        return file_fingerprint(store, path);
    FileFingerprint out;
    // Must be built just as file_state builds its stamp, because unchanged_since compares the two.
    out.disk = DiskStamp{modified_ns(info), bytes.size(), content_hash(bytes)};
    return out;
}

}  // namespace

Expected<FileFingerprint, EditorIoError> file_fingerprint(const documents::DocumentStore& store,
                                                          const fs::path& path) {
    auto state = file_state(store, path);
    if (!state) return std::unexpected(std::move(state).error());
    return std::move(state->fingerprint);
}

// An open document takes the edit, so only its version tells whether it moved on: its file on disk
// may be saved (the auto-save on leaving a tab does) without touching what the edit or its undo
// would overwrite.
// A document with nothing unsaved that was closed since (a tab past the tab limit closes as another
// opens) held its file's text: the file unchanged on disk is unchanged.
static bool unchanged_since(const FileFingerprint& recorded, const FileFingerprint& now,
                            bool saved_document = false) {
    // Three cases, in order. Open both times: the versions decide, so with version 7 on both sides
    // a save in between does not matter. Open and saved then, closed now: the disk stamps decide,
    // and there must have been one. Otherwise everything must match, so a file opened or closed in
    // between counts as changed.
    if (recorded.document && now.document) return *recorded.document == *now.document;
    if (recorded.document && saved_document) return recorded.disk && recorded.disk == now.disk;
    return recorded == now;
}

// Computes what the edits would do to one file and writes nothing, so prepare uses it for the
// preview and apply for the real write. An open document is edited as its current text and `read`
// is ignored; otherwise `read` holds the bytes the caller already fingerprinted, or the file is
// read here.
EditResult<FileEditPlan> apply_file_edits(const documents::DocumentStore& store,
                                          const std::vector<fs::path>& roots, const fs::path& path,
                                          const std::vector<WireEdit>& edits,
                                          std::optional<std::string> read) {
    FileEditPlan plan;
    plan.write.path = path;
    std::string content;
    encodings::DecodedText decoded;
    std::string raw;
    auto doc = open_document_at(store, path);
    if (doc) {
        auto view = store.document_view(*doc);
        if (!view) return std::unexpected(plan_error(path, view.error()));
        if (view->read_only)
            return std::unexpected(
                editor_error(EditorErrorKind::editor_read_only, shown(path) + " is read-only", path));
        content = std::move(view->text);
        plan.write.document = DocumentStamp{*doc, view->version};
        // Noted for unchanged_since: such a document may be closed before the edit is applied, and
        // its file then speaks for it.
        plan.saved_document = !view->dirty && !view->conflict;
    } else {
        // The bytes read once: the edits are computed from them, and they are what an undo puts back.
        auto bytes = read ? Expected<std::string, EditorIoError>(std::move(*read))
                          : read_bytes(path, kFingerprintLimit);
        if (!bytes) return std::unexpected(plan_error(path, bytes.error()));
        const auto cannot = [&] {
            return editor_error(EditorErrorKind::editor_io, shown(path) + " cannot be edited as text", path);
        };
        if (bytes->size() > kEditableTextLimit) return std::unexpected(cannot());
        // Copied because decoding takes the bytes over, while the round-trip check and the undo
        // need them unchanged.
        raw = *bytes;
        decoded = encodings::decode_text_detected(std::move(*bytes));
        if (decoded.binary) return std::unexpected(cannot());
        // Malformed input would not come back as it was.
        auto again = encodings::encode_text(decoded.text, decoded.encoding.name, decoded.bom);
        // The whole file is encoded again on writing, so text that does not encode back to the
        // same bytes would alter places the edits never touch.
        if (!again || *again != raw) return std::unexpected(cannot());
        content = decoded.text;
    }
    auto buffer = text::TextBuffer::from_text(std::move(content));
    // Taken from the buffer and not from `content`, so that it has the same form as `after` and
    // the offsets found below fit it.
    const std::string before = buffer.text();
    // The old texts are all read before an edit is applied, since the ranges refer to the unedited
    // text.
    for (const auto& edit : edits) {
        const auto& rope = buffer.rope();
        // A range counts columns while substr counts bytes, so the position goes through the
        // character index. In "é=1" column 1 is byte 2.
        const auto from =
            rope.at_char(buffer.char_of_line_column(edit.range.start.line, edit.range.start.character)).bytes;
        const auto to =
            rope.at_char(buffer.char_of_line_column(edit.range.end.line, edit.range.end.character)).bytes;
        // An insertion has from equal to to and so an empty old text. The test also keeps a
        // reversed range from making to - from wrap around.
        plan.changes.push_back(
            {edit.range, edit.new_text, to > from ? before.substr(from, to - from) : std::string()});
        // The producer saw other text there: the file moved on since.
        if (edit.old_text && *edit.old_text != plan.changes.back().old_text)
            return std::unexpected(stale_edit_error(path));
    }
    // The edits are applied in one call, so an early one that adds lines does not shift the ranges
    // of those after it.
    std::vector<text::LineEdit> line_edits;
    line_edits.reserve(edits.size());
    for (const auto& edit : edits) line_edits.push_back(line_edit(edit));
    if (auto applied = buffer.apply_line_edits(line_edits); !applied)
        return std::unexpected(editor_error(EditorErrorKind::editor_io, applied.error().message, path));
    std::string after = buffer.text();
    // The first root that leads the path wins: with /work listed before /work/app, a file under
    // /work/app belongs to /work. The root is stored as it was given and goes to the history with
    // the path.
    for (const auto& root : roots)
        if (leads(normalized_edit_path(root.native()), path)) {
            plan.write.root = root;
            break;
        }
    // Edits that replace text with itself end here, with the changes filled in for the preview but
    // nothing to write.
    if (after == before) return plan;
    if (doc) {
        plan.outcome = PlanOutcome::document;
        // The flag tells the two forms apart: false is a document's text, true is a file's exact
        // bytes. write_file_set refuses a write whose form does not match its target.
        plan.write.before = {false, before};
        plan.write.after = {false, std::move(after)};
        return plan;
    }
    // Restores the line ending and uses the encoding and byte order mark found on reading.
    auto encoded = encodings::encode_text(buffer.text_with_line_ending(), decoded.encoding.name, decoded.bom);
    if (!encoded)
        return std::unexpected(editor_error(EditorErrorKind::editor_io, encoded.error().message, path));
    plan.outcome = PlanOutcome::file;
    // The bytes as read, not encoded again, so that an undo gives back exactly the file that was
    // there.
    plan.write.before = {true, std::move(raw)};
    plan.write.after = {true, std::move(*encoded)};
    return plan;
}

// Calls plan_error for too_large alone, and plan_error calls back for the other classes alone, so
// the two cannot loop.
AppError editor_error_for_path(const fs::path& path, const EditorIoError& error) {
    if (error.kind == IoErrorClass::too_large) return plan_error(path, error);
    return editor_error(error.kind == IoErrorClass::not_found ? EditorErrorKind::editor_not_found
                                                              : EditorErrorKind::editor_io,
                        error.message, path);
}

// The message says that nothing was written, so it may be raised only before write_file_set
// starts; prepare, apply and turn keep to that.
AppError stale_edit_error(const fs::path& path) {
    return editor_error(EditorErrorKind::editor_edit_stale,
                        shown(path) + " changed after the preview; nothing was written", path);
}

namespace {

// One file of the batch on disk: a file's own or an open document's, what it held before (none
// when it was not there) and what it takes.
struct DiskWrite {
    fs::path path;
    std::optional<std::string> before;
    std::string after;
};

// The failure of writing `failed`, after putting back the first `written` of `disk` from the last
// one back to the first.
AppError put_back_after(const std::vector<DiskWrite>& disk, std::size_t written, const fs::path& failed,
                        const EditorIoError& cause) {
    std::vector<std::string> failures;
    // `written` counts from the front of `disk`, so the files must have been replaced in that
    // order. With 2 written, indexes 1 and 0 are put back; with 0 this only words the refusal.
    for (auto k = written; k-- > 0;) {
        const auto& one = disk[k];
        // A file that was not there before is removed again, and finding it already gone is no
        // failure.
        if (one.before) {
            if (auto back = app::write_file_atomic(one.path, *one.before, true); !back)
                failures.push_back(shown(one.path) + ": " + back.error().message);
        } else if (std::error_code ec; !fs::remove(one.path, ec) && ec) {
            failures.push_back(shown(one.path) + ": " + ec.message());
        }
    }
    std::string message = shown(failed) + " could not be written: " + cause.message;
    if (written == 0) {
        message += "; nothing was written";
    } else if (failures.empty()) {
        message += "; the files already written were put back";
    } else {
        std::string joined;
        for (const auto& failure : failures) joined += (joined.empty() ? "" : "; ") + failure;
        message += "; these could not be put back: " + joined;
    }
    return editor_error(EditorErrorKind::editor_io, std::move(message), failed);
}

// What a document's file holds before the edit: none when there is no file.
Expected<std::optional<std::string>, EditorIoError> disk_before(const fs::path& path) {
    auto bytes = read_bytes(path, kFingerprintLimit);
    if (bytes) return std::optional(std::move(*bytes));
    // Only a missing file counts as no content; another error stops the edit, because the file
    // could not be put back later.
    if (bytes.error().kind == IoErrorClass::not_found) return std::nullopt;
    return std::unexpected(std::move(bytes).error());
}

AppError intent_refusal(const fs::path& folder, const EditorIoError& cause) {
    return editor_error(EditorErrorKind::editor_io,
                        "the record of the edit could not be kept in " + shown(folder) + ": " +
                            cause.message + "; nothing was written",
                        folder);
}

// Runs `beside` on a thread of its own while `here` runs on this one (one after the other when no
// thread can be had) and answers what `here` answers; what `beside` throws is thrown here.
template <class Beside, class Here>
auto side_by_side(const Beside& beside, const Here& here) {
    std::exception_ptr thrown;
    const auto guarded = [&] {
        // An exception that left a thread's function would end the program, so it is kept and
        // thrown again on the calling thread.
        try {
            beside();
        } catch (...) {
            thrown = std::current_exception();
        }
    };
    // The helper lives inside this lambda, so its destructor joins the thread before `thrown` is
    // read, and before the caller reads what `beside` wrote.
    auto answer = [&] {
        std::optional<std::jthread> helper;
        try {
            // Starting a thread throws system_error when the system has none to give; the work is
            // then done here first.
            helper.emplace(guarded);
        } catch (const std::system_error&) {
            guarded();
        }
        return here();
    }();
    if (thrown) std::rethrow_exception(thrown);
    return answer;
}

Expected<void, EditorIoError> document_unchanged(const documents::DocumentStore& store,
                                                 const FileWrite& write) {
    // The write must have a document, so callers test for one first.
    auto version = store.document_version(write.document->id);
    if (!version) return std::unexpected(std::move(version).error());
    if (*version != write.document->version)
        return std::unexpected(EditorIoError{shown(write.path) + " changed while the edit was applied",
                                             IoErrorClass::out_of_sync});
    return {};
}

}  // namespace

// Checks and stages everything first, then keeps the intent and only then replaces files, so a
// refusal up to that point leaves the targets untouched. `writes` must not be empty, since the
// errors name its first path. The fingerprints come back in the order of `writes`.
EditResult<std::vector<FileFingerprint>> write_file_set(history::LocalHistory& history,
                                                        documents::DocumentStore& store,
                                                        const std::string& label, const std::string& name,
                                                        const std::vector<FileWrite>& writes,
                                                        const app::RenameOperation& rename) {
    std::uint64_t total = 0;
    for (const auto& write : writes) total += content_length(write);
    if (total > kUndoContentLimit)
        return std::unexpected(editor_error(EditorErrorKind::editor_io,
                                            "the edit is too large to be kept for undo; nothing was written",
                                            writes.front().path));
    // Everything that can be checked before a byte is written is: the forms, the documents' versions
    // (held again while the batch goes to the disk) and what their files may take.
    std::vector<DiskWrite> disk;
    std::vector<documents::BatchedDocument> documents;
    std::vector<std::size_t> disk_write;  // the write each of `disk` is
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const auto& write = writes[i];
        const auto refused = [&](const EditorIoError& cause) {
            return std::unexpected(put_back_after(disk, 0, write.path, cause));
        };
        // Refuses a mismatch in both directions: exact bytes for an open document, or a document's
        // text for a plain file.
        if (write.after.bytes == write.document.has_value()) return refused(held_differently(write));
        if (!write.document) {
            disk.push_back({write.path, write.before.data, write.after.data});
            // Plain files go into `disk` first and documents after them, so the indexes differ
            // from those of `writes`. For document A, file B and document C, `disk` is B, A, C and
            // disk_write is 1, 0, 2.
            disk_write.push_back(i);
        }
    }
    // An open document's new text goes to its file in the same batch, so that a kill leaves it as old
    // or as new as the rest: the document takes the text as saved once the batch is on the disk.
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const auto& write = writes[i];
        if (!write.document) continue;
        auto ready = document_unchanged(store, write);
        // A version error is carried in `bytes`, so that one test below handles both failures.
        auto bytes = ready ? store.file_bytes_for(write.document->id, write.after.data)
                           : Expected<std::string, EditorIoError>(std::unexpected(ready.error()));
        if (!bytes) return std::unexpected(put_back_after(disk, 0, write.path, bytes.error()));
        // The file may differ from write.before.data, since the document may have had unsaved
        // text. Putting back must restore what the disk held.
        auto before = disk_before(write.path);
        if (!before) return std::unexpected(put_back_after(disk, 0, write.path, before.error()));
        total += bytes->size() + (*before ? (*before)->size() : 0);
        // *bytes is copied here and moved in the next statement, so the two must stay in this
        // order.
        documents.push_back({write.document->id, write.document->version, write.after.data, *bytes});
        disk.push_back({write.path, std::move(*before), std::move(*bytes)});
        disk_write.push_back(i);
    }
    // Tested again because the documents' file contents are known only now; the first test refuses
    // a large edit before these files are read.
    if (total > kUndoContentLimit)
        return std::unexpected(editor_error(EditorErrorKind::editor_io,
                                            "the edit is too large to be kept for undo; nothing was written",
                                            writes.front().path));
    std::vector<app::AtomicWrite> batch;
    batch.reserve(disk.size());
    // Keeps the order of `disk`, so an index or count in a batch failure applies to `disk`
    // directly.
    for (const auto& one : disk) batch.push_back({one.path, one.after});
    std::vector<history::EditSnapshot> snapshots;
    std::vector<std::size_t> snapshot_of;
    snapshots.reserve(disk.size());
    // A file that was not there has nothing to record, so the snapshots need their own map back.
    // If the second of three files is new, snapshot_of is 0, 2, and a failure at snapshot 1 names
    // the third file.
    for (std::size_t k = 0; k < disk.size(); ++k)
        if (disk[k].before) {
            snapshots.push_back({writes[disk_write[k]].root, disk[k].path, *disk[k].before});
            snapshot_of.push_back(k);
        }
    // The earlier contents are made durable in the history while the new ones fill their temporary
    // files: both are on the disk before the first file is replaced, and the flushes overlap.
    Expected<void, history::SnapshotFailure> kept;
    auto staged = side_by_side(
        [&] { kept = history.record_edits(snapshots, label); },
        [&] { return app::stage_files_atomic(batch, {.allow_in_place = true, .rename = rename}); });
    // `kept` is settled by now, because side_by_side has joined its thread. No target has been
    // replaced yet, so both returns below leave the files as they were.
    if (!kept)
        return std::unexpected(
            editor_error_for_path(disk[snapshot_of[kept.error().index]].path, kept.error().error));
    if (!staged) {
        const auto& failure = staged.error();
        return std::unexpected(put_back_after(disk, 0, disk[failure.index].path, failure.error));
    }
    // What is about to change on disk is kept first: a kill among the renames leaves it for the next
    // start, which puts the files that were replaced back (their earlier contents are in the history).
    const auto folder = edit_intents_folder(history);
    // The record is named with `name`, which the notice after a restart shows, while the history
    // entries got `label`. An empty before id marks a file that is to be created, as intent.cpp
    // reads it.
    EditIntent planned{name, {}};
    for (std::size_t k = 0; k < disk.size(); ++k)
        planned.files.push_back({writes[disk_write[k]].root, disk[k].path,
                                 disk[k].before ? history::blake3_hex(*disk[k].before) : std::string(),
                                 history::blake3_hex(disk[k].after)});
    // Must stay a local variable of this function: it is destroyed on return, so the record
    // outlasts the renames and also the putting back after a failure.
    auto intent = KeptIntent::keep(folder, planned);
    if (!intent) return std::unexpected(intent_refusal(folder, intent.error()));
    // The files go together, so their flushes are paid once.
    std::optional<app::AtomicBatchFailure> failed;
    // `failed` keeps the batch's own details, how many files were replaced and which one failed,
    // since the error passed through the store has no room for them.
    const auto commit = [&]() -> Expected<void, EditorIoError> {
        auto written = staged->commit();
        if (written) return {};
        failed = std::move(written).error();
        return std::unexpected(failed->error);
    };
    // With documents the store is given the commit to run, so that it can check their versions
    // around it; without any there is nothing to hold and the batch is committed directly.
    auto written = documents.empty() ? commit() : store.write_with_batch(documents, commit);
    if (!written) {
        // When `failed` is set the commit ran and some files may be new, so those before the
        // failure are put back.
        if (failed)
            return std::unexpected(
                put_back_after(disk, failed->written, disk[failed->index].path, failed->error));
        // A document moved on or closed: nothing was replaced.
        const auto first =
            std::ranges::find_if(writes, [](const FileWrite& w) { return w.document.has_value(); });
        return std::unexpected(put_back_after(disk, 0, first->path, written.error()));
    }
    std::vector<FileFingerprint> fingerprints;
    fingerprints.reserve(writes.size());
    // Taken after the write, since this is the state an undo or redo must find again.
    for (const auto& write : writes) {
        auto fingerprint = write.document ? file_fingerprint(store, write.path)
                                          : written_fingerprint(store, write.path, write.after.data);
        if (!fingerprint) return std::unexpected(editor_error_for_path(write.path, fingerprint.error()));
        fingerprints.push_back(std::move(*fingerprint));
    }
    return fingerprints;
}

// ---- answers ----

std::string edit_outcome_json(const EditOutcome& outcome) {
    nlohmann::ordered_json out;
    out["id"] = outcome.id;
    // Set explicitly so that an edit that changed nothing answers with an empty list instead of
    // null.
    out["files"] = nlohmann::ordered_json::array();
    for (const auto& path : outcome.files) out["files"].push_back(shown(path));
    return app::to_wire(out);
}

std::string edit_preview_json(const EditPreview& preview) {
    nlohmann::ordered_json out;
    out["id"] = preview.id;
    out["files"] = nlohmann::ordered_json::array();
    for (const auto& file : preview.files) {
        nlohmann::ordered_json entry;
        entry["path"] = shown(file.path);
        // An open file is described by its document version, another one by its modification time,
        // so an entry never has both.
        entry["open"] = file.version.has_value();
        if (file.version) entry["version"] = *file.version;
        if (!file.version && file.mtime_ms) entry["mtimeMs"] = *file.mtime_ms;
        entry["changes"] = nlohmann::ordered_json::array();
        for (const auto& change : file.changes) {
            nlohmann::ordered_json one;
            one["range"] = lsp::to_json(change.range);
            one["newText"] = change.new_text;
            one["oldText"] = change.old_text;
            entry["changes"].push_back(std::move(one));
        }
        out["files"].push_back(std::move(entry));
    }
    return app::to_wire(out);
}

// ---- the edits of this run ----

namespace {

AppError no_history() { return errors::not_implemented("the local history has not been started"); }

AppError id_not_found(std::uint32_t id, std::string message) {
    EditorError error{.kind = EditorErrorKind::editor_not_found, .message = std::move(message)};
    // The path field carries the edit's id as text, as there is no file to name.
    error.path = std::to_string(id);
    return errors::editor_failure(std::move(error));
}

struct Grouped {
    std::vector<fs::path> roots;
    std::vector<FileGroup> groups;
};

// The thread's roots and the edit's files, each once, when every one lies inside them.
EditResult<Grouped> grouped_inside(const EditEnvironment& env, const std::string& thread_id,
                                   const WorkspaceEdit& edit) {
    // Grouping normalises the paths, which has to happen before the roots are checked.
    Grouped out{env.roots(thread_id), group_file_edits(edit.files)};
    std::vector<fs::path> paths;
    paths.reserve(out.groups.size());
    for (const auto& group : out.groups) paths.push_back(group.path);
    if (auto inside = check_inside_roots(paths, out.roots); !inside) return std::unexpected(inside.error());
    return out;
}

// New entries are added at the end, so the oldest are erased from the front. An edit dropped here
// can no longer be found by its id.
template <class T>
void keep_newest(std::vector<T>& list) {
    if (list.size() > kKeptEdits)
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - kKeptEdits));
}

}  // namespace

EditResult<EditPreview> WorkspaceEditState::prepare(const EditEnvironment& env, const std::string& thread_id,
                                                    const WorkspaceEdit& edit) {
    if (!env.history) return std::unexpected(no_history());
    // Held to the end, so two edits of this state cannot interleave their checks and writes.
    std::lock_guard lock(mutex_);
    auto grouped = grouped_inside(env, thread_id, edit);
    if (!grouped) return std::unexpected(std::move(grouped).error());
    const auto& [roots, groups] = *grouped;
    auto store = env.store(thread_id);
    PreparedEdit prepared{thread_id, {}, 0};
    EditPreview preview;
    std::vector<std::optional<Expected<FileState, EditorIoError>>> states(groups.size());
    std::vector<std::optional<EditResult<FileEditPlan>>> plans(groups.size());
    // Each call writes only its own slot, so the slots need no lock. The bytes that were
    // fingerprinted are moved into the plan, so the preview and the stale check rest on the same
    // content.
    app::for_each_alongside(groups.size(), [&](std::size_t i) {
        states[i] = file_state(*store, groups[i].path);
        if (*states[i])
            plans[i] = apply_file_edits(*store, roots, groups[i].path, groups[i].edits,
                                        std::move((*states[i])->bytes));
    });
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto& group = groups[i];
        auto& state = *states[i];
        // The state is tested before the plan is touched, because a failed state leaves its plan
        // slot empty. Going through the slots in order also reports the first failing file of the
        // list, whichever finished first.
        if (!state) return std::unexpected(editor_error_for_path(group.path, state.error()));
        auto& fingerprint = state->fingerprint;
        auto& plan = *plans[i];
        if (!plan) return std::unexpected(std::move(plan).error());
        FilePreview file{group.path, std::nullopt, std::nullopt, std::move(plan->changes)};
        if (fingerprint.document)
            file.version = fingerprint.document->version;
        else if (fingerprint.disk)
            file.mtime_ms = static_cast<double>(fingerprint.disk->modified) / 1e6;
        preview.files.push_back(std::move(file));
        if (plan->saved_document) prepared.saved_documents.insert(group.path);
        prepared.fingerprints[group.path] = std::move(fingerprint);
    }
    // prepare and apply draw from the same counter, so a prepared and an applied edit never have
    // the same id.
    prepared.id = preview.id = ++last_id_;
    prepared_.push_back(std::move(prepared));
    keep_newest(prepared_);
    return preview;
}

EditResult<EditOutcome> WorkspaceEditState::apply(const EditEnvironment& env, const std::string& thread_id,
                                                  const WorkspaceEdit& edit,
                                                  std::optional<std::uint32_t> prepared,
                                                  const std::string& name) {
    if (!env.history) return std::unexpected(no_history());
    std::lock_guard lock(mutex_);
    auto grouped = grouped_inside(env, thread_id, edit);
    if (!grouped) return std::unexpected(std::move(grouped).error());
    const auto& [roots, groups] = *grouped;
    auto store = env.store(thread_id);
    const PreparedEdit* preview = nullptr;
    if (prepared) {
        // The thread must match too, so one thread cannot apply what another prepared.
        auto found = std::ranges::find_if(
            prepared_, [&](const PreparedEdit& p) { return p.id == *prepared && p.thread_id == thread_id; });
        if (found == prepared_.end())
            return std::unexpected(
                id_not_found(*prepared, "there is no prepared edit " + std::to_string(*prepared)));
        // Points into prepared_, which stays valid because the lock is held and the list is not
        // changed until after the last use.
        preview = &*found;
    }
    // Each file read once: the bytes the stale check saw are the ones the edits apply to.
    std::vector<std::optional<Expected<FileState, EditorIoError>>> states(groups.size());
    app::for_each_alongside(groups.size(),
                            [&](std::size_t i) { states[i] = file_state(*store, groups[i].path); });
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto& group = groups[i];
        const auto& state = *states[i];
        if (!state) return std::unexpected(editor_error_for_path(group.path, state.error()));
        if (preview) {
            auto recorded = preview->fingerprints.find(group.path);
            // A file that was not in the preview is stale as well, since there is nothing to
            // compare it with.
            if (recorded == preview->fingerprints.end() ||
                !unchanged_since(recorded->second, state->fingerprint,
                                 preview->saved_documents.contains(group.path)))
                return std::unexpected(stale_edit_error(group.path));
        }
    }
    // Planning starts only once all files have passed the stale check, and it takes over the bytes
    // that check has seen.
    std::vector<std::optional<EditResult<FileEditPlan>>> plans(groups.size());
    app::for_each_alongside(groups.size(), [&](std::size_t i) {
        plans[i] =
            apply_file_edits(*store, roots, groups[i].path, groups[i].edits, std::move((*states[i])->bytes));
    });
    std::vector<FileWrite> writes;
    for (auto& plan : plans) {
        if (!*plan) return std::unexpected(std::move(*plan).error());
        if ((*plan)->outcome != PlanOutcome::unchanged) writes.push_back(std::move((*plan)->write));
    }
    // Answers with a new id, but nothing goes into applied_, so this id cannot be undone. The
    // prepared edit and the thread's undone edits stay as they are.
    if (writes.empty()) return EditOutcome{++last_id_, {}};
    auto fingerprints = write_file_set(*env.history, *store, "Before refactoring", name, writes);
    if (!fingerprints) return std::unexpected(std::move(fingerprints).error());
    const auto id = ++last_id_;
    // The prepared edit is used up only after a successful write, so a failed attempt can be
    // repeated with the same id.
    if (prepared) std::erase_if(prepared_, [&](const PreparedEdit& p) { return p.id == *prepared; });
    // A new edit ends the chance to redo this thread's undone ones; other threads keep theirs.
    std::erase_if(applied_, [&](const AppliedEdit& a) { return a.thread_id == thread_id && a.undone; });
    EditOutcome outcome{id, {}};
    // The paths are copied out before the next statement moves `writes` into the kept edit.
    for (const auto& write : writes) outcome.files.push_back(write.path);
    applied_.push_back({thread_id, std::move(writes), std::move(*fingerprints), id, name, false});
    keep_newest(applied_);
    return outcome;
}

EditResult<EditOutcome> WorkspaceEditState::undo(const EditEnvironment& env, const std::string& thread_id,
                                                 std::uint32_t id) {
    return turn(env, thread_id, id, true);
}

EditResult<EditOutcome> WorkspaceEditState::redo(const EditEnvironment& env, const std::string& thread_id,
                                                 std::uint32_t id) {
    return turn(env, thread_id, id, false);
}

// Undo and redo are the same walk with the sides swapped for undo. The edit keeps its id and its
// place in applied_, so the two can alternate.
EditResult<EditOutcome> WorkspaceEditState::turn(const EditEnvironment& env, const std::string& thread_id,
                                                 std::uint32_t id, bool undo) {
    if (!env.history) return std::unexpected(no_history());
    std::lock_guard lock(mutex_);
    auto edit = std::ranges::find_if(
        applied_, [&](const AppliedEdit& a) { return a.id == id && a.thread_id == thread_id; });
    if (edit == applied_.end())
        return std::unexpected(id_not_found(id, "there is no workspace edit " + std::to_string(id)));
    // An edit that is undone refuses another undo, and one that is applied refuses a redo.
    if (edit->undone == undo)
        return std::unexpected(id_not_found(
            id, "workspace edit " + std::to_string(id) + " is already " + (undo ? "undone" : "applied")));
    std::vector<fs::path> paths;
    for (const auto& write : edit->writes) paths.push_back(write.path);
    // Checked again with the thread's present roots, which may differ from those at the time of
    // the edit.
    if (auto inside = check_inside_roots(paths, env.roots(thread_id)); !inside)
        return std::unexpected(inside.error());
    auto store = env.store(thread_id);
    std::vector<std::optional<Expected<FileFingerprint, EditorIoError>>> now(edit->writes.size());
    app::for_each_alongside(now.size(),
                            [&](std::size_t i) { now[i] = file_fingerprint(*store, edit->writes[i].path); });
    std::vector<FileWrite> writes;
    for (std::size_t i = 0; i < edit->writes.size(); ++i) {
        const auto& recorded = edit->writes[i];
        auto& fingerprint = *now[i];
        if (!fingerprint) return std::unexpected(editor_error_for_path(recorded.path, fingerprint.error()));
        // Compared with the state after the last write, whether that was the edit itself, an undo
        // or a redo. All files are checked before one is written.
        if (!unchanged_since(edit->fingerprints[i], *fingerprint))
            return std::unexpected(stale_edit_error(recorded.path));
        // A copy, so the kept edit stays in its original direction and a later redo finds before
        // and after unswapped.
        FileWrite write = recorded;
        if (undo) std::swap(write.before, write.after);
        // The kept stamp has the version from before the edit was written; write_file_set would
        // refuse it as changed, so the current one takes its place.
        write.document = fingerprint->document;
        writes.push_back(std::move(write));
    }
    auto fingerprints = write_file_set(*env.history, *store,
                                       undo ? "Before undoing a refactoring" : "Before redoing a refactoring",
                                       (undo ? "Undo " : "Redo ") + edit->name, writes);
    if (!fingerprints) return std::unexpected(std::move(fingerprints).error());
    // Recorded only on success, so after a failed write the edit still counts as it did before,
    // and the next turn compares with these new fingerprints.
    edit->fingerprints = std::move(*fingerprints);
    edit->undone = undo;
    return EditOutcome{id, paths};
}

void WorkspaceEditState::keep_recoveries(std::vector<IntentRecovery> recovered) {
    std::lock_guard lock(mutex_);
    for (auto& one : recovered) recovered_.push_back(std::move(one));
}

std::vector<IntentRecovery> WorkspaceEditState::take_recoveries() {
    std::lock_guard lock(mutex_);
    // Swaps in an empty list under the lock, so a second call gets nothing and a recovery is
    // handed out once.
    return std::exchange(recovered_, {});
}

}  // namespace tarnwick::editor::edits
