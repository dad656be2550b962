/*
 * Keeps a thread's open documents between the page, the disk and the listeners: opening reads a
 * file or finds it already open, edits change the buffer, saves write it out, and syncs take in
 * what the disk now holds. Two maps under documents_lock_ lead from id to document and from path
 * alias to id, while each document's own mutex guards its content. When both are held, the
 * document's lock is taken first and the maps' lock second. Listeners and events are called under
 * the document's lock, so they must not come back for the same document on that thread.
 */
#include "editor/documents/store.h"
#include "core/expected.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <fstream>
#include <utility>

#include "core/atomic_write.h"
#include "core/closed_folders.h"
#include "core/error_log.h"
#include "core/folders.h"
#include "core/memory_trim.h"
#include "core/path_text.h"
#include "core/regular_file.h"
#include "core/utf8.h"
#include "encodings/encoding.h"
#include "platform/temp_files.h"

namespace tarnwick::editor::documents {
namespace {

// One counter serves all stores of the process, so two stores never give out the same id. Ids
// start at 1 and are drawn only once an opening is sure to enter its document.
std::atomic<DocId> next_document_id{1};

// The not_found kind matters: save_all_documents and sync_ids look for it to pass over a document
// that was closed while they ran.
EditorIoError not_open(DocId id) {
    return {"document " + std::to_string(id) + " is not open", IoErrorClass::not_found};
}

// File names may hold bytes that are not UTF-8, and messages must be valid text.
std::string display(const fs::path& path) { return app::to_valid_utf8(path.string()); }

EditorIoError read_only_failure(const OpenDocument& doc) {
    return {display(doc.path) + " is read-only", IoErrorClass::permission_denied};
}

// What an earlier save of a file beside this one left when its process was killed before the rename:
// gone before the next save in that folder. The writer puts its temporary file beside the file a
// link leads to.
void sweep_left_saves(const fs::path& file) {
    std::error_code ec;
    fs::path target = file;
    // The link is followed because the temporary file lies beside its target. A link that leads
    // nowhere makes canonical fail, and the sweep is then skipped without stopping the save.
    if (fs::is_symlink(fs::symlink_status(file, ec))) target = fs::canonical(file, ec);
    if (ec) return;
    const auto sweep = platform::sweep_dead_writers_temps(
        target.parent_path().empty() ? fs::path(".") : target.parent_path(),
        platform::TempNames::atomic_writer);
    for (const auto& failure : sweep.failures)
        app::log_error("[editor] a temporary file an earlier save left could not be removed: " + failure);
}

// The thread's roots as given and with links resolved, and home: where a linked .editorconfig of a
// file in the roots may lead.
filedefaults::EditorConfigScope editorconfig_scope(const FileDefaults& defaults) {
    filedefaults::EditorConfigScope scope;
    for (const auto& root : defaults.roots) {
        scope.roots.push_back(root);
        std::error_code ec;
        auto resolved = fs::canonical(root, ec);
        // A root reached through a link counts under both names: /work leading to /mnt/work adds
        // the two. One that cannot be resolved counts only as given.
        if (!ec && resolved != root) scope.roots.push_back(std::move(resolved));
    }
    if (auto home = app::profile_dir()) scope.home = std::move(*home);
    return scope;
}

// The bytes a save writes.
IoResult<std::string> document_bytes(const OpenDocument& doc) {
    // The buffer keeps line feeds only, so the document's own line ending is put back before
    // encoding. The same encoding and BOM are used that the next read should find.
    return encodings::encode_text(doc.text.text_with_line_ending(), doc.encoding, doc.bom);
}

// A file replaced by a link out of its root since it was opened is not written through.
bool stays_in_root(const OpenDocument& doc) {
    if (!doc.root) return true;
    std::error_code ec;
    // Resolving the path on each check is what reveals a link put there after opening. The weak
    // form also accepts a file that no longer exists, so a deleted document can be saved again.
    const auto resolved = fs::weakly_canonical(doc.path, ec);
    if (ec) return false;
    auto root = doc.root->begin();
    auto part = resolved.begin();
    // Whole components are compared, not characters: with the root /work/app, the path
    // /work/app2/x fails at "app2", which a plain prefix test would let through.
    for (; root != doc.root->end(); ++root, ++part)
        if (part == resolved.end() || *part != *root) return false;
    return true;
}

}  // namespace

// Gives nothing for an empty text but an empty line for a text that begins with a line feed. The
// result points into the given text, which must outlive it. "#!/bin/sh\r\nls" gives "#!/bin/sh",
// and a text without a line feed is taken whole.
std::optional<std::string_view> first_line_of(std::string_view text) {
    if (text.empty()) return std::nullopt;
    auto line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// The path as given comes first, followed by its resolved form when that differs, so a document
// opened through a link is also found by the real path. When resolving fails, only dots and
// doubled separators are cleaned up in the text of the path.
std::vector<fs::path> path_aliases(const fs::path& path) {
    std::vector<fs::path> out{path};
    std::error_code ec;
    fs::path normal = fs::weakly_canonical(path, ec);
    if (ec) normal = path.lexically_normal();
    if (normal != path) out.push_back(std::move(normal));
    return out;
}

// Moves a path along with a renamed file or folder, or gives nothing when the path does not lie at
// or under it. With /w/src renamed to /w/lib, /w/src/x/y.cpp becomes /w/lib/x/y.cpp, /w/src itself
// becomes /w/lib, and /w/src2/y.cpp does not match.
std::optional<fs::path> renamed_path(const fs::path& path, const PathRename& rename) {
    auto part = path.begin();
    for (const auto& component : rename.from) {
        // A trailing slash in the old name leaves an empty last component, which the path below it
        // would not have.
        if (component.empty()) continue;
        if (part == path.end() || *part != component) return std::nullopt;
        ++part;
    }
    fs::path out = rename.to;
    for (; part != path.end(); ++part) out /= *part;
    return out;
}

DocumentStore::DocumentStore(std::string thread_id, std::shared_ptr<const LanguageService> languages,
                             std::shared_ptr<filedefaults::EditorConfigCache> editorconfig)
    : thread_id_(std::move(thread_id)),
      languages_(std::move(languages)),
      editorconfig_(std::move(editorconfig)) {}

void DocumentStore::set_file_defaults(FileDefaults defaults) {
    std::lock_guard guard(defaults_lock_);
    defaults_ = std::move(defaults);
}

// Returns a copy, so an opening or a sync works with one set of defaults from start to end even if
// they are replaced meanwhile.
FileDefaults DocumentStore::file_defaults_snapshot() const {
    std::lock_guard guard(defaults_lock_);
    return defaults_;
}

void DocumentStore::set_event_sink(EventSink sink) {
    std::lock_guard guard(sink_lock_);
    // Held through a shared pointer so that emit can go on calling a sink that is being replaced.
    // An empty function becomes null, which emit tests for.
    sink_ = sink ? std::make_shared<const EventSink>(std::move(sink)) : nullptr;
}

void DocumentStore::add_listener(std::shared_ptr<DocumentListener> listener) {
    std::lock_guard guard(listeners_lock_);
    listeners_.push_back(std::move(listener));
}

// Hands out a copy, so the listeners are called without listeners_lock_ and stay alive for the
// length of the caller's loop.
std::vector<std::shared_ptr<DocumentListener>> DocumentStore::listeners() const {
    std::lock_guard guard(listeners_lock_);
    return listeners_;
}

void DocumentStore::emit(const DocumentEvent& event) const {
    std::shared_ptr<const EventSink> sink;
    {
        // The lock covers only the copying of the pointer; the sink itself may run long or set
        // another sink.
        std::lock_guard guard(sink_lock_);
        sink = sink_;
    }
    if (sink) (*sink)(event);
}

// The shared pointer keeps the document alive after it leaves the map, but says nothing about
// whether it is still open. Whoever uses it must take its lock and look at `closed`, as
// with_document does.
IoResult<std::shared_ptr<OpenDocument>> DocumentStore::handle(DocId id) const {
    std::lock_guard guard(documents_lock_);
    auto it = documents_.find(id);
    if (it == documents_.end()) return std::unexpected(not_open(id));
    return it->second.document;
}

// Runs the body with the document locked. The body must return an IoResult, since a missing
// document is answered with an error of the same type. The body must not call with_document for
// the same id, as the mutex is not recursive.
template <class Body>
auto DocumentStore::with_document(DocId id, Body&& body) const
    -> decltype(body(std::declval<OpenDocument&>())) {
    auto doc = handle(id);
    if (!doc) return std::unexpected(doc.error());
    std::lock_guard guard((*doc)->lock);
    // close_document may have taken the document out between handle() and the lock, so both cases
    // give the same answer.
    if ((*doc)->closed) return std::unexpected(not_open(id));
    return body(**doc);
}

std::optional<DocId> DocumentStore::lookup_path(const fs::path& path) const {
    // The aliases are worked out before the lock because resolving them reads the file system.
    auto keys = path_aliases(path);
    std::lock_guard guard(documents_lock_);
    for (const auto& key : keys)
        if (auto it = path_index_.find(key); it != path_index_.end()) return it->second;
    return std::nullopt;
}

// Needs the document's lock. A caller that already has the text hands it over to spare a copy out
// of the rope; an empty string given here means a view without text, which is how the views
// carrying their content in `wire` are made.
DocumentView DocumentStore::build_view(const OpenDocument& doc, std::optional<std::string> text) const {
    return {.id = doc.id,
            .path = app::path_to_text(doc.path.native()),
            .text = text ? std::move(*text) : doc.text.text(),
            .version = doc.text.version(),
            .language = doc.language,
            .encoding = doc.encoding,
            .line_ending = doc.text.line_ending(),
            .read_only = doc.read_only,
            .dirty = doc.dirty,
            .conflict = doc.conflict,
            .deleted = doc.deleted,
            .large = doc.large,
            .editorconfig = doc.editorconfig,
            .uri = doc.uri,
            .ui_mode = languages_->ui_mode(doc.language),
            .disk_version = doc.disk_version};
}

IoResult<DocumentView> DocumentStore::open_document(const fs::path& given,
                                                    const std::optional<fs::path>& root, TextForm form) {
    return open_file_view(given, root, std::nullopt, form);
}

IoResult<void> DocumentStore::open_document(const fs::path& given, const std::optional<fs::path>& root,
                                            TextForm form, const OpenAnswer& answer) {
    return open_file(given, root, std::nullopt, form, answer);
}

IoResult<DocumentView> DocumentStore::open_outside_file(const fs::path& path, const std::string& uri) {
    return open_file_view(path, std::nullopt, uri, TextForm::json);
}

IoResult<DocumentView> DocumentStore::open_file_view(const fs::path& path,
                                                     const std::optional<fs::path>& root,
                                                     const std::optional<std::string>& uri, TextForm form) {
    std::optional<DocumentView> out;
    auto opened = open_file(path, root, uri, form, [&](DocumentView view) { out = std::move(view); });
    if (!opened) return std::unexpected(opened.error());
    // open_file calls the answer before it returns on every path that succeeds, so the view is
    // there once the error check has passed.
    return std::move(*out);
}

std::optional<DocumentView> DocumentStore::reopen_uri_document(const std::string& uri) {
    std::optional<DocId> id;
    {
        std::lock_guard maps(documents_lock_);
        // A URI stands in the index as if it were a path, exactly as it was given and without
        // resolving.
        if (auto it = path_index_.find(fs::path(uri)); it != path_index_.end()) id = it->second;
    }
    if (!id) return std::nullopt;
    // The maps' lock is released by now, which reopen needs: it takes the document's lock first
    // and the maps' lock after it.
    return reopen(*id);
}

// Opens a text that was handed over and has no file behind it. An already open document with the
// URI is answered as it stands, and the new text is then dropped.
IoResult<DocumentView> DocumentStore::open_server_document(const std::string& uri,
                                                           const std::string& language, std::string text) {
    if (auto open = reopen_uri_document(uri)) return std::move(*open);
    auto doc = std::make_shared<OpenDocument>();
    // Locked before it enters the maps: whoever finds it there waits until its view has been
    // built.
    std::unique_lock held(doc->lock);
    doc->path = fs::path(uri);
    doc->uri = uri;
    doc->language = language;
    doc->encoding = "utf-8";
    doc->read_only = true;
    // The ending must be read before normalizing removes it: "a\r\nb" is kept as "a\nb" with the
    // ending noted as CRLF.
    const auto ending = text::detect_line_ending(text);
    text = text::normalize_newlines(std::move(text));
    doc->text = text::TextBuffer::from_text(text);
    doc->text.set_line_ending(ending);
    std::optional<DocId> raced;
    {
        std::lock_guard maps(documents_lock_);
        // Looked up a second time, now under the same lock that enters the document, because
        // another thread may have opened the URI since the first look. Without this, two documents
        // would share one key.
        if (auto it = path_index_.find(doc->path); it != path_index_.end()) {
            raced = it->second;
        } else {
            doc->id = next_document_id.fetch_add(1);
            path_index_[doc->path] = doc->id;
            documents_.emplace(doc->id, Entry{{doc->path}, 1, doc});
        }
    }
    if (raced) {
        held.unlock();
        if (auto view = reopen(*raced)) return std::move(*view);
        return std::unexpected(EditorIoError{"document vanished while opening", IoErrorClass::internal});
    }
    return build_view(*doc, std::move(text));
}

// Counts one more opening of a document that is already open, to be matched by one more
// close_document. Gives nothing when the document was closed meanwhile, and the callers that open
// files then go on to read the file.
std::optional<DocumentView> DocumentStore::reopen(DocId id, TextForm form) {
    auto doc = handle(id);
    if (!doc) return std::nullopt;
    std::lock_guard guard((*doc)->lock);
    if ((*doc)->closed) return std::nullopt;
    {
        std::lock_guard maps(documents_lock_);
        auto it = documents_.find(id);
        if (it == documents_.end()) return std::nullopt;
        ++it->second.open_count;
    }
    if ((*doc)->large) return large_view(**doc, form);
    return build_view(**doc);
}

// Opens in four steps: answer from an open document if there is one, read the file with no lock
// held, fill a new document under its own lock, then enter it in the maps unless another thread
// was faster. The lock stays held until the text is in place, so others who find the document wait
// for a complete one.
IoResult<void> DocumentStore::open_file(const fs::path& given, const std::optional<fs::path>& root,
                                        const std::optional<std::string>& uri, TextForm form,
                                        const OpenAnswer& answer) {
    // Made absolute so that the index keys do not depend on the working directory.
    const fs::path path = given.is_absolute() ? given : fs::absolute(given);
    if (uri)
        if (auto view = reopen_uri_document(*uri)) {
            answer(std::move(*view));
            return {};
        }
    if (auto id = lookup_path(path))
        if (auto view = reopen(*id, form)) {
            answer(std::move(*view));
            return {};
        }

    const auto defaults = file_defaults_snapshot();
    auto read =
        encodings::read_text_file_with_encoding(path, filedefaults::preferred_encoding(defaults, path));
    if (!read) return std::unexpected(read.error());

    auto doc = std::make_shared<OpenDocument>();
    std::unique_lock held(doc->lock);
    doc->path = path;
    if (root) {
        std::error_code ec;
        auto resolved = fs::canonical(*root, ec);
        // Stored resolved because stays_in_root compares it with a resolved path. A root that
        // cannot be resolved is kept as given.
        doc->root = ec ? *root : resolved;
        languages_->use_root(*doc->root);
    }
    doc->language = languages_->detect(path, first_line_of(read->text));
    struct stat st {};
    const bool known = ::stat(path.c_str(), &st) == 0;
    // Read-only when no write bit is set for owner, group or others: 0444 & 0222 is 0, while 0644
    // & 0222 leaves 0200. If stat failed, the file counts as neither read-only nor empty.
    const bool read_only_attribute = known && (st.st_mode & 0222) == 0;
    const bool empty = known && st.st_size == 0;
    // `read_only` decides whether edits are refused, while `editable` below decides whether
    // listeners hear of the document. A file that is merely large is thus not made read-only here,
    // yet its changes reach no listener.
    doc->read_only = read->binary || read->huge || read_only_attribute || uri.has_value();
    doc->large = read->large;
    // A library file is shown, never edited, and the listeners (the servers) are not told of it.
    doc->editable = !read->binary && !read->huge && !read->large && !uri;
    doc->uri = uri;
    if (!read->binary && defaults.apply_editorconfig)
        doc->editorconfig =
            filedefaults::resolve_editorconfig(*editorconfig_, path, editorconfig_scope(defaults));
    // A large file's answer that takes its text first goes out before its rope and fingerprint are
    // built (below): they are most of the back end's part of the opening.
    const bool answer_first = doc->large && form == TextForm::text_first;
    // Binary and huge files get no fingerprint, and sync_locked leaves a document without one
    // alone.
    const bool fingerprinted = !read->binary && !read->huge;
    // The view takes the text the rope was built from, so a large file is not copied out again.
    const auto ending = text::detect_line_ending(read->text);
    std::string text = text::normalize_newlines(std::move(read->text));
    if (!answer_first) {
        // The fingerprint of a text is that of its line feeds' form.
        if (fingerprinted) doc->disk_fingerprint = text::text_fingerprint(text);
        doc->text = text::TextBuffer::from_normalized(text, ending);
    } else {
        // The rope stays empty for now and carries only the line ending, which keep_text reads
        // back when it builds the real one.
        doc->text = text::TextBuffer::from_normalized({}, ending);
    }
    doc->encoding = read->encoding;
    doc->bom = read->bom;
    // An empty file has no bytes to detect an encoding or a line ending from, so the defaults for
    // new files decide.
    if (empty && !read->binary) {
        doc->encoding = defaults.new_file_encoding;
        doc->bom = doc->encoding == "utf-8" && defaults.utf8_bom;
        doc->text.set_line_ending(line_ending_of(defaults.line_separator));
    }
    if (doc->editorconfig) {
        // Comes after the defaults and so overrides them. It applies to files with content too:
        // the document is not marked changed, and the file keeps its endings until a later save
        // writes the new ones.
        if (auto ending = line_ending_of(*doc->editorconfig)) doc->text.set_line_ending(*ending);
        // The charset is taken only for an empty file. Content that was already decoded keeps the
        // encoding it was read with, since the bytes on disk are in that one.
        if (empty && doc->editorconfig->charset) {
            const auto& charset = *doc->editorconfig->charset;
            if (charset == "utf-8" || charset == "utf-8-bom") {
                doc->encoding = "utf-8";
                doc->bom = charset == "utf-8-bom";
            } else if (charset == "latin1") {
                doc->encoding = "windows-1252";
                doc->bom = false;
            } else if (charset == "utf-16le" || charset == "utf-16be") {
                doc->encoding = charset;
                // The mark tells a later reader which of the two byte orders was written.
                doc->bom = true;
            }
        }
    }

    auto aliases = path_aliases(path);
    // With the URI as one more key, a library file is found by its path and by its URI alike.
    if (uri) aliases.emplace_back(*uri);
    std::optional<DocId> raced;
    {
        std::lock_guard maps(documents_lock_);
        for (const auto& key : aliases)
            if (auto it = path_index_.find(key); it != path_index_.end()) raced = it->second;
        // No id is drawn and nothing is entered for the loser of a race. The new document is
        // simply dropped, and the count of openings goes up on the winner instead.
        if (!raced) {
            doc->id = next_document_id.fetch_add(1);
            for (const auto& key : aliases) path_index_[key] = doc->id;
            documents_.emplace(doc->id, Entry{aliases, 1, doc});
        }
    }
    if (raced) {
        // Another opening of the path won: its document is the answer.
        held.unlock();
        if (auto view = reopen(*raced, form)) {
            answer(std::move(*view));
            return {};
        }
        return std::unexpected(EditorIoError{"document vanished while opening", IoErrorClass::internal});
    }
    if (answer_first) {
        // The answer is the string read with its JSON after it (the read left room for that), shared
        // with the rope, which is built from the string's text while the answer travels, the document
        // held until then. Whatever becomes of the answer, the document is left with its text or
        // taken out.
        const std::size_t text_size = text.size();
        auto view = build_view(*doc, std::move(text));
        std::shared_ptr<const std::string> wire;
        try {
            wire = std::make_shared<const std::string>(view_wire_text(std::move(view), form));
        } catch (...) {
            // The document is already in the maps, where others can find it, but its text is lost
            // with the failed answer. Left there, it would pass for an empty file.
            drop_unbuilt(*doc);
            throw;
        }
        // Relies on this form of the wire string beginning with the text. The view stays valid
        // because `wire` lives until the function returns.
        const std::string_view kept(wire->data(), text_size);
        const auto keep_text = [&] {
            try {
                doc->text = text::TextBuffer::from_normalized(kept, doc->text.line_ending());
                if (fingerprinted) doc->disk_fingerprint = text::text_fingerprint(kept);
            } catch (const std::exception& e) {
                // The answer may already have gone out, so the failure can only be logged. Later
                // calls with the id are told that the document is not open.
                app::log_error("[editor] the text of " + display(path) + " could not be kept: " + e.what());
                drop_unbuilt(*doc);
            }
        };
        auto answered = build_view(*doc, std::string());
        answered.wire = wire;
        try {
            answer(std::move(answered));
        } catch (...) {
            // Others may already be waiting for this document, so it gets its text even when the
            // answer could not be delivered.
            keep_text();
            throw;
        }
        keep_text();
        return {};
    }
    if (doc->large) {
        // Written from the rope, the string let go first.
        std::string().swap(text);
        answer(large_view(*doc, form));
        return {};
    }
    auto view = build_view(*doc, std::move(text));
    // The listeners borrow the view before it is moved into the answer; in the other order they
    // would see an emptied one.
    if (doc->editable)
        for (const auto& listener : listeners()) listener->opened(view);
    answer(std::move(view));
    return {};
}

// Needs the document's lock held and the maps' lock free. Setting `closed` turns away threads that
// already got the pointer from handle() and are waiting for the lock.
void DocumentStore::drop_unbuilt(OpenDocument& doc) {
    doc.closed = true;
    std::lock_guard maps(documents_lock_);
    if (auto it = documents_.find(doc.id); it != documents_.end()) erase_entry(it);
}

// Needs documents_lock_. A key is removed only while it still leads to this id, because
// follow_renames can give a key to another document. The pointer is returned so that the caller
// decides when the text is freed, which close_document does outside the maps' lock.
std::shared_ptr<OpenDocument> DocumentStore::erase_entry(std::map<DocId, Entry>::iterator it) {
    for (const auto& alias : it->second.aliases)
        if (auto at = path_index_.find(alias); at != path_index_.end() && at->second == it->first)
            path_index_.erase(at);
    auto doc = std::move(it->second.document);
    documents_.erase(it);
    return doc;
}

DocumentView DocumentStore::large_view(const OpenDocument& doc, TextForm form) const {
    auto view = build_view(doc, std::string());
    view.wire = std::make_shared<const std::string>(view_wire_text(view, doc.text.rope(), form));
    return view;
}

void DocumentStore::close_document(DocId id, bool force) {
    std::shared_ptr<OpenDocument> doc;
    {
        std::lock_guard maps(documents_lock_);
        auto it = documents_.find(id);
        if (it == documents_.end()) return;
        // Each opening needs its own close. With two openings the first close finds 2, leaves 1
        // and returns; the second finds 1 and goes on to remove the document. `force` removes it
        // whatever the count.
        if (!force && it->second.open_count-- > 1) return;
        doc = erase_entry(it);
    }
    bool large = false;
    {
        std::lock_guard guard(doc->lock);
        // The entry is already out of the maps, so no new caller can find it. Taking the lock
        // waits for an operation still running, and the flag stops those queued behind it.
        doc->closed = true;
        large = doc->large;
        if (doc->editable)
            for (const auto& listener : listeners()) listener->closed(id, doc->path);
    }
    // Dropped before the trim, which could not give back memory this pointer still keeps in use.
    doc.reset();
    // A large document's text leaves hundreds of MiB free in the allocator's arenas: given back to the
    // system now rather than at the next periodic trim.
    if (large) (void)app::trim_memory();
}

bool DocumentStore::document_is_open(DocId id) const {
    std::lock_guard guard(documents_lock_);
    return documents_.contains(id);
}

// The list is only a picture of this moment: a document in it may be closed before the caller gets
// to it. The ids come in ascending order, as the map keeps them.
std::vector<DocId> DocumentStore::open_document_ids() const {
    std::lock_guard guard(documents_lock_);
    std::vector<DocId> ids;
    for (const auto& [id, entry] : documents_) ids.push_back(id);
    return ids;
}

std::optional<fs::path> DocumentStore::document_path(DocId id) const {
    auto path = with_document(id, [](OpenDocument& doc) -> IoResult<fs::path> { return doc.path; });
    return path ? std::optional(*path) : std::nullopt;
}

IoResult<std::uint32_t> DocumentStore::document_version(DocId id) const {
    return with_document(id, [](OpenDocument& doc) -> IoResult<std::uint32_t> { return doc.text.version(); });
}

// Gives the text in the buffer, unsaved changes included. Nothing comes back when the path is not
// open, or was closed between the lookup and the lock.
std::optional<std::string> DocumentStore::document_text_for_path(const fs::path& path) const {
    auto id = lookup_path(path);
    if (!id) return std::nullopt;
    auto text =
        with_document(*id, [](OpenDocument& doc) -> IoResult<std::string> { return doc.text.text(); });
    return text ? std::optional(std::move(*text)) : std::nullopt;
}

std::optional<std::string> DocumentStore::document_encoding_for_path(const fs::path& path) const {
    auto id = lookup_path(path);
    if (!id) return std::nullopt;
    auto encoding =
        with_document(*id, [](OpenDocument& doc) -> IoResult<std::string> { return doc.encoding; });
    return encoding ? std::optional(std::move(*encoding)) : std::nullopt;
}

IoResult<DocumentSnapshot> DocumentStore::document_snapshot(DocId id) const {
    // Text and version are taken under one lock, so they belong together.
    return with_document(id, [](OpenDocument& doc) -> IoResult<DocumentSnapshot> {
        return DocumentSnapshot{doc.language, doc.text.text(), doc.text.version(), doc.large};
    });
}

IoResult<DocumentView> DocumentStore::document_view(DocId id) const {
    return with_document(id, [this](OpenDocument& doc) -> IoResult<DocumentView> { return build_view(doc); });
}

std::optional<DocId> DocumentStore::document_id_by_path(const fs::path& path) const {
    return lookup_path(path);
}

std::optional<std::string> DocumentStore::ui_mode_for_path(const fs::path& path) const {
    std::optional<std::string> line;
    // Only a regular file is looked into: a FIFO would hold the worker for ever.
    if (auto opened = app::open_regular_file(path)) {
        // The first line, within one buffer's worth.
        std::string head(8192, '\0');
        auto got = app::beneath::read_full(opened->fd.get(), head.data(), head.size());
        head.resize(got ? *got : 0);
        if (got) {
            head = head.substr(0, head.find('\n'));
            while (!head.empty() && std::isspace(static_cast<unsigned char>(head.back()))) head.pop_back();
            // A line longer than the buffer may be cut in the middle of a character, which makes
            // it invalid UTF-8. The language is then detected from the path alone, as it is for a
            // file that cannot be read.
            if (app::is_valid_utf8(head)) line = std::move(head);
        }
    }
    return languages_->ui_mode(languages_->detect(path, line));
}

// Sends an event only on the step from clean to changed, not for each further keystroke.
void DocumentStore::mark_dirty(OpenDocument& doc) const {
    if (doc.dirty) return;
    doc.dirty = true;
    emit(DirtyEvent{doc.id, true, doc.conflict, doc.deleted, doc.text.version()});
}

// Records the form the file has on disk, for after_change to compare with. It must run before
// text, encoding or line ending is touched. Once the document is dirty the record stays as it is,
// since the buffer no longer matches the file.
void DocumentStore::before_change(OpenDocument& doc) {
    if (doc.dirty || doc.conflict || doc.deleted) return;
    const auto text = doc.text.text();
    doc.saved = OpenDocument::SavedForm{text.size(), text::text_fingerprint(text), doc.encoding, doc.bom,
                                        doc.text.line_ending()};
}

// Lets a document become clean again when an edit brings back the saved form: typing "x" and
// deleting it gives the same size, form and fingerprint. A document in conflict or deleted on disk
// cannot become clean this way, because its file is not what was recorded.
void DocumentStore::after_change(OpenDocument& doc) const {
    const auto& saved = doc.saved;
    // The size and the form first: the text is read only when they match.
    const bool back = doc.dirty && !doc.conflict && !doc.deleted && saved &&
                      doc.text.rope().size().bytes == saved->bytes && doc.encoding == saved->encoding &&
                      doc.bom == saved->bom && doc.text.line_ending() == saved->ending &&
                      text::text_fingerprint(doc.text.text()) == saved->fingerprint;
    if (back)
        update_dirty_state(doc, false, false);
    else
        mark_dirty(doc);
}

void DocumentStore::update_dirty_state(OpenDocument& doc, bool dirty, bool conflict) const {
    // `deleted` can only stay set together with `dirty`; a document going clean loses it even if
    // the caller does not mention it.
    const bool deleted = doc.deleted && dirty;
    if (doc.dirty == dirty && doc.conflict == conflict && doc.deleted == deleted) return;
    doc.dirty = dirty;
    doc.conflict = conflict;
    doc.deleted = deleted;
    emit(DirtyEvent{doc.id, dirty, conflict, deleted, doc.text.version()});
}

void DocumentStore::notify_changed(OpenDocument& doc, const text::AppliedChanges& applied) const {
    if (!doc.editable) return;
    const auto version = doc.text.version();
    // Handed over as a function so that the full text is copied out only for a listener that asks.
    // It refers to the locked document and must not be kept beyond the call.
    auto text = [&doc] { return doc.text.text(); };
    for (const auto& listener : listeners()) {
        listener->changed(doc.id, doc.path, version, applied.content, text);
        listener->syntax_edited(doc.id, version, applied.syntax);
    }
}

// Needs the document's lock. The new text is reduced to one change, so listeners and page get a
// patch instead of a whole text. Returns false when nothing differs, with the version kept and no
// event sent. The dirty state is left to the caller.
bool DocumentStore::replace_text_locked(OpenDocument& doc, std::string_view replacement, bool workspace_edit,
                                        bool from_disk) const {
    auto change = doc.text.diff_to_change(replacement);
    if (!change) return false;
    const auto base = doc.text.version();
    auto applied = doc.text.apply_changes(base, {*change});
    if (!applied) return false;  // a change of the whole text against its own version cannot fail
    notify_changed(doc, *applied);
    // Carries the version before and after, so the receiver can tell which state the change
    // applies to.
    emit(PatchedEvent{doc.id, base, doc.text.version(), {*change}, workspace_edit, from_disk});
    return true;
}

// Applies changes made against `base_version`; an error from apply_changes goes back to the caller
// with no listener told. No PatchedEvent is sent here, unlike in apply_line_edits, so the caller
// has to know the changes already.
IoResult<std::uint32_t> DocumentStore::edit_document(DocId id, std::uint32_t base_version,
                                                     const std::vector<text::TextChange>& changes,
                                                     bool conflict) {
    return with_document(id, [&](OpenDocument& doc) -> IoResult<std::uint32_t> {
        if (doc.read_only) return std::unexpected(read_only_failure(doc));
        before_change(doc);
        auto applied = doc.text.apply_changes(base_version, changes);
        if (!applied) return std::unexpected(applied.error());
        // Marks the conflict directly, because after_change neither sets that flag nor clears it.
        if (conflict)
            update_dirty_state(doc, true, true);
        else
            after_change(doc);
        notify_changed(doc, *applied);
        return doc.text.version();
    });
}

IoResult<std::uint32_t> DocumentStore::apply_line_edits(DocId id, const std::vector<text::LineEdit>& edits) {
    return with_document(id, [&](OpenDocument& doc) -> IoResult<std::uint32_t> {
        if (doc.read_only) return std::unexpected(read_only_failure(doc));
        if (edits.empty()) return doc.text.version();
        const auto base = doc.text.version();
        before_change(doc);
        auto applied = doc.text.apply_line_edits(edits);
        if (!applied) return std::unexpected(applied.error());
        notify_changed(doc, *applied);
        emit(PatchedEvent{doc.id, base, doc.text.version(), applied->changes, false});
        after_change(doc);
        return doc.text.version();
    });
}

IoResult<std::uint32_t> DocumentStore::replace_document_text(DocId id, std::string_view replacement,
                                                             bool workspace_edit) {
    return with_document(id, [&](OpenDocument& doc) -> IoResult<std::uint32_t> {
        if (doc.read_only) return std::unexpected(read_only_failure(doc));
        before_change(doc);
        // A replacement equal to the present text leaves the dirty state as it was.
        if (replace_text_locked(doc, replacement, workspace_edit)) after_change(doc);
        return doc.text.version();
    });
}

IoResult<void> DocumentStore::set_line_ending(DocId id, text::LineEnding ending) {
    return with_document(id, [&](OpenDocument& doc) -> IoResult<void> {
        // Stands before the read-only test, so asking for the ending already in use succeeds on
        // any document.
        if (doc.text.line_ending() == ending) return {};
        if (doc.read_only) return std::unexpected(read_only_failure(doc));
        // Going from LF to CRLF makes the document dirty, and going back to LF makes it clean
        // again, since the ending is part of the recorded form.
        before_change(doc);
        doc.text.set_line_ending(ending);
        after_change(doc);
        return {};
    });
}

// Open to read-only documents too, as the language concerns only how the text is shown and nothing
// is written.
IoResult<void> DocumentStore::set_language(DocId id, const std::string& language) {
    return with_document(id, [&](OpenDocument& doc) -> IoResult<void> {
        if (doc.language == language) return {};
        doc.language = language;
        emit(LanguageEvent{doc.id, language, languages_->ui_mode(language)});
        return {};
    });
}

// Works in two ways. Without `reload` the text stays and the next save writes it in the new
// encoding; with `reload` the file is read again as that encoding and replaces the text. The
// second way is also open to a read-only file, which is not written by it.
IoResult<std::string> DocumentStore::set_encoding(DocId id, const std::string& label, bool reload) {
    return with_document(id, [&](OpenDocument& doc) -> IoResult<std::string> {
        if (doc.uri) return std::unexpected(read_only_failure(doc));
        // Encoding an empty text tests the label alone, before anything else is looked at.
        if (auto known = encodings::encode_text("", label, false); !known)
            return std::unexpected(known.error());
        if (!reload) {
            if (doc.read_only) return std::unexpected(read_only_failure(doc));
            bool bom = false;
            if (label.size() > 5 && label.starts_with("utf-16"))
                bom = true;
            else if (label == "utf-8")
                bom = doc.bom;
            // The whole text is encoded once as a trial and the bytes are thrown away. If that
            // fails, the document keeps its old encoding, instead of failing at a later save.
            auto bytes = encodings::encode_text(doc.text.text_with_line_ending(), label, bom);
            if (!bytes) return std::unexpected(bytes.error());
            before_change(doc);
            doc.encoding = label;
            doc.bom = bom;
            // Dirty although no character changed, because the bytes on disk are still in the
            // former encoding. Without the flag, save_locked would skip the document.
            update_dirty_state(doc, true, doc.conflict);
            return doc.encoding;
        }
        // Reading the file again would throw the unsaved text away.
        if (doc.dirty)
            return std::unexpected(
                EditorIoError{"save or revert the unsaved changes before reloading", IoErrorClass::invalid});
        auto read = encodings::read_text_file_as(doc.path, label);
        if (!read) return std::unexpected(read.error());
        doc.encoding = read->encoding;
        doc.bom = read->bom;
        doc.disk_fingerprint = text::text_fingerprint(read->text);
        replace_text_locked(doc, read->text, false);
        update_dirty_state(doc, false, false);
        return doc.encoding;
    });
}

// Needs the document's lock. The steps that can refuse come before listeners hear of a save, and
// the flags are cleared only after the write has succeeded, so a failed save leaves the document
// dirty.
IoResult<SaveOutcome> DocumentStore::save_locked(OpenDocument& doc, SaveReason reason) const {
    if (!doc.dirty || doc.uri) return SaveOutcome::skipped;
    // An automatic save must not overwrite what someone else wrote to the file. With another
    // reason the write goes ahead and settles the conflict in favour of the buffer.
    if (reason == SaveReason::automatic && doc.conflict) return SaveOutcome::conflict;
    // The clean-up goes through the buffer and not just the bytes, so page and listeners get the
    // same text as the file. It has to come before the bytes are made.
    if (doc.editorconfig)
        if (auto cleaned = text::save_cleanup(doc.text.text(), save_rules(*doc.editorconfig)))
            replace_text_locked(doc, *cleaned, false);
    auto bytes = document_bytes(doc);
    if (!bytes) return std::unexpected(bytes.error());
    if (!stays_in_root(doc))
        return std::unexpected(EditorIoError{display(doc.path) + " leaves the root " + display(*doc.root),
                                             IoErrorClass::path_outside_root});
    // A folder being removed (its thread's deletion) takes no save: the file would come back into it.
    app::ClosedFolders::WriteTicket ticket;
    if (auto closed = app::closed_folders().refusal(doc.path, ticket))
        return std::unexpected(
            EditorIoError{display(doc.path) + " was not saved: " + *closed, IoErrorClass::permission_denied});
    sweep_left_saves(doc.path);
    // Told before the write, with the exact bytes, so that a listener can know the coming change
    // on disk as the editor's own. `saved` or `save_failed` follows.
    if (doc.editable)
        for (const auto& listener : listeners()) listener->saving(doc.id, doc.path, *bytes);
    if (auto written = app::write_file_atomic(doc.path, *bytes, false); !written) {
        if (doc.editable)
            for (const auto& listener : listeners()) listener->save_failed(doc.id, doc.path);
        return std::unexpected(written.error());
    }
    const auto saved_text = doc.text.text();
    // Lets the next sync see the file as already known, instead of taking this write for a change
    // from outside.
    doc.disk_fingerprint = text::text_fingerprint(saved_text);
    doc.dirty = doc.conflict = doc.deleted = false;
    emit(DirtyEvent{doc.id, false, false, false, doc.text.version()});
    if (doc.editable)
        for (const auto& listener : listeners()) listener->saved(doc.id, doc.path, saved_text);
    return SaveOutcome::saved;
}

IoResult<SaveOutcome> DocumentStore::save_document(DocId id, SaveReason reason) {
    return with_document(id, [&](OpenDocument& doc) -> IoResult<SaveOutcome> {
        if (doc.uri) return std::unexpected(read_only_failure(doc));
        auto outcome = save_locked(doc, reason);
        // For a single document a conflict is an error the caller must deal with;
        // save_all_documents lists the document as skipped instead.
        if (outcome && *outcome == SaveOutcome::conflict)
            return std::unexpected(EditorIoError{
                std::to_string(doc.id) + " changed on disk and has unsaved changes", IoErrorClass::conflict});
        return outcome;
    });
}

// A failure does not stop the round: the remaining documents are still tried, and the first
// failure is returned at the end. The documents saved by then stay saved, although their list is
// not part of that answer.
Expected<SaveAllResult, DocumentFailure> DocumentStore::save_all_documents(SaveReason reason) {
    SaveAllResult result;
    std::optional<DocumentFailure> first;
    for (DocId id : open_document_ids()) {
        auto outcome = with_document(
            id, [&](OpenDocument& doc) -> IoResult<SaveOutcome> { return save_locked(doc, reason); });
        if (outcome) {
            if (*outcome == SaveOutcome::saved) result.saved.push_back(id);
            if (*outcome == SaveOutcome::conflict) result.skipped.push_back(id);
            continue;
        }
        // A document closed meanwhile is no failure.
        if (outcome.error().kind == IoErrorClass::not_found && !document_is_open(id)) continue;
        if (!first) first = DocumentFailure{id, outcome.error()};
    }
    if (first) return std::unexpected(*first);
    return result;
}

namespace {

// Expects line feeds only: "a\nb" becomes "a\r\nb" for CRLF and "a\rb" for CR.
std::string with_line_ending(std::string_view text, text::LineEnding ending) {
    if (ending == text::LineEnding::lf) return std::string(text);
    const std::string_view mark = ending == text::LineEnding::crlf ? "\r\n" : "\r";
    std::string out;
    // Leaves room for one added byte in sixteen: 1600 bytes reserve 1700, enough for 100 CRLF
    // lines. Shorter lines only make the string grow.
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n')
            out += mark;
        else
            out += c;
    }
    return out;
}

// What stops a document's file being written: the same as a save's. `ticket` is held for the write.
std::optional<EditorIoError> write_refusal(const OpenDocument& doc, app::ClosedFolders::WriteTicket& ticket) {
    if (doc.read_only || doc.uri) return read_only_failure(doc);
    if (!stays_in_root(doc))
        return EditorIoError{display(doc.path) + " leaves the root " + display(*doc.root),
                             IoErrorClass::path_outside_root};
    if (auto closed = app::closed_folders().refusal(doc.path, ticket))
        return EditorIoError{display(doc.path) + " was not saved: " + *closed,
                             IoErrorClass::permission_denied};
    return std::nullopt;
}

}  // namespace

// Gives the bytes the file would hold if `text` were the document's content, without changing the
// document. The ticket ends with this call, so write_with_batch asks for the refusal again before
// it writes.
IoResult<std::string> DocumentStore::file_bytes_for(DocId id, std::string_view text) const {
    return with_document(id, [&](OpenDocument& doc) -> IoResult<std::string> {
        app::ClosedFolders::WriteTicket ticket;
        if (auto refused = write_refusal(doc, ticket)) return std::unexpected(std::move(*refused));
        return encodings::encode_text(with_line_ending(text, doc.text.line_ending()), doc.encoding, doc.bom);
    });
}

// Writes several documents as one step: all are locked and checked, `commit` does the writing, and
// only then do the buffers take the new texts. An id may appear only once, since its mutex would
// otherwise be locked twice by one thread. `commit` runs with these locks held and must not call
// back for these documents.
IoResult<void> DocumentStore::write_with_batch(const std::vector<BatchedDocument>& batched,
                                               const std::function<IoResult<void>()>& commit) {
    // Held in the order of their ids, the one order every holder of more than one takes.
    std::vector<std::size_t> order(batched.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts positions, not the entries, so `docs` keeps the order of `batched`: ids 7, 3, 5 are
    // locked by way of the positions 1, 2, 0.
    std::ranges::sort(order, [&](std::size_t a, std::size_t b) { return batched[a].id < batched[b].id; });
    std::vector<std::shared_ptr<OpenDocument>> docs(batched.size());
    std::vector<std::unique_lock<std::mutex>> held;
    held.reserve(batched.size());
    // One ticket for the whole batch: no folder of these documents closes while it is written.
    app::ClosedFolders::WriteTicket ticket;
    for (const auto i : order) {
        auto doc = handle(batched[i].id);
        if (!doc) return std::unexpected(doc.error());
        held.emplace_back((*doc)->lock);
        if ((*doc)->closed) return std::unexpected(not_open(batched[i].id));
        // The new text was worked out from this version, and an edit made since would be lost. The
        // loop ends before a listener is told or a byte written, so a refusal leaves each document
        // as it was.
        if ((*doc)->text.version() != batched[i].version)
            return std::unexpected(EditorIoError{
                display((*doc)->path) + " changed while the edit was applied", IoErrorClass::out_of_sync});
        if (auto refused = write_refusal(**doc, ticket)) return std::unexpected(std::move(*refused));
        docs[i] = std::move(*doc);
    }
    // Copied once, so those told of the coming save are the same ones that hear how it ended.
    const auto all_listeners = listeners();
    for (std::size_t i = 0; i < docs.size(); ++i) {
        sweep_left_saves(docs[i]->path);
        if (docs[i]->editable)
            for (const auto& listener : all_listeners)
                listener->saving(docs[i]->id, docs[i]->path, batched[i].bytes);
    }
    if (auto written = commit(); !written) {
        // The buffers have not been touched yet, so only the listeners need to hear of the
        // failure.
        for (const auto& doc : docs)
            if (doc->editable)
                for (const auto& listener : all_listeners) listener->save_failed(doc->id, doc->path);
        return std::unexpected(std::move(written).error());
    }
    for (std::size_t i = 0; i < docs.size(); ++i) {
        auto& doc = *docs[i];
        replace_text_locked(doc, batched[i].text, true);
        doc.disk_fingerprint = text::text_fingerprint(batched[i].text);
        // The record describes the file as it was before the batch. The next change makes a new
        // one, as the document is clean from here on.
        doc.saved.reset();
        update_dirty_state(doc, false, false);
        if (doc.editable)
            for (const auto& listener : all_listeners) listener->saved(doc.id, doc.path, batched[i].text);
    }
    return {};
}

// Brings a document in line with its file. A clean document takes the new content, a dirty one
// keeps its text and is marked as in conflict, and a missing file marks it deleted. Other read
// failures change nothing and are not reported.
IoResult<void> DocumentStore::sync_locked(OpenDocument& doc) const {
    if (!doc.disk_fingerprint) return {};
    auto read = encodings::read_text_file_with_encoding(
        doc.path, filedefaults::preferred_encoding(file_defaults_snapshot(), doc.path));
    if (!read) {
        std::error_code ec;
        // Only a file that is really gone counts as deleted, not one that cannot be read just now.
        // The last condition keeps repeated syncs from sending the event again.
        if (read.error().kind == IoErrorClass::not_found && !fs::exists(doc.path, ec) &&
            !(doc.dirty && doc.deleted)) {
            // The text now exists only in the buffer. Marking it dirty is what lets a save write
            // the file back, as save_locked skips clean documents.
            doc.dirty = doc.deleted = true;
            doc.saved.reset();
            emit(DirtyEvent{doc.id, true, doc.conflict, true, doc.text.version()});
        }
        return {};
    }
    if (read->binary) return {};
    const auto fingerprint = text::text_fingerprint(read->text);
    const bool same = text::normalize_newlines(read->text) == doc.text.text();
    // The file is back. If it holds the buffer's text, the document is clean again; otherwise an
    // existing dirty or conflict mark stays, and the fingerprint below decides about a new
    // conflict.
    if (doc.deleted) {
        doc.dirty = doc.dirty && !same;
        doc.conflict = doc.conflict && !same;
        doc.deleted = false;
        emit(DirtyEvent{doc.id, doc.dirty, doc.conflict, false, doc.text.version()});
    }
    // The file is as last seen, which includes the editor's own saves. Unsaved edits alone are no
    // conflict.
    if (fingerprint == doc.disk_fingerprint) return {};
    doc.disk_fingerprint = fingerprint;
    // The file holds something else now: the text it held is no longer the saved one.
    doc.saved.reset();
    if (same) return {};
    if (doc.dirty) {
        // The text stays untouched until resolve_conflict is told which side to keep, or a save
        // that is not automatic writes it.
        update_dirty_state(doc, true, true);
        return {};
    }
    doc.encoding = read->encoding;
    doc.bom = read->bom;
    doc.text.set_line_ending(text::detect_line_ending(read->text));
    // Remembers the version at which the buffer last took its text from the disk; it stays as it
    // was when the text did not differ.
    if (replace_text_locked(doc, read->text, false, true)) doc.disk_version = doc.text.version();
    return {};
}

IoResult<void> DocumentStore::sync_all_from_disk() { return sync_ids(open_document_ids()); }

IoResult<void> DocumentStore::sync_documents_under(const std::vector<fs::path>& paths) {
    // Ids are gathered under the maps' lock and synced after it is released, since syncing takes
    // the documents' locks and reads files.
    std::vector<DocId> ids;
    {
        std::lock_guard guard(documents_lock_);
        for (const auto& [id, entry] : documents_) {
            const bool under =
                std::any_of(entry.aliases.begin(), entry.aliases.end(), [&](const fs::path& alias) {
                    return std::any_of(paths.begin(), paths.end(), [&](const fs::path& path) {
                        // Compares whole components: the path /w/src covers /w/src/a.cpp but stops
                        // at "src" against /w/srcs/a.cpp. A path written /w/src/ ends in an empty
                        // component, and reaching that one also counts as covering.
                        auto [p, a] = std::mismatch(path.begin(), path.end(), alias.begin(), alias.end());
                        return p == path.end() || (std::next(p) == path.end() && p->empty());
                    });
                });
            if (under) ids.push_back(id);
        }
    }
    return sync_ids(ids);
}

IoResult<void> DocumentStore::sync_ids(const std::vector<DocId>& ids) {
    std::optional<EditorIoError> first;
    for (DocId id : ids) {
        auto synced = with_document(id, [&](OpenDocument& doc) { return sync_locked(doc); });
        if (synced) continue;
        // Closed between the listing and its turn, which is no failure.
        if (synced.error().kind == IoErrorClass::not_found && !document_is_open(id)) continue;
        if (!first) first = synced.error();
    }
    if (first) return std::unexpected(*first);
    return {};
}

// Settles a conflict for one side. Keeping leaves the text dirty but lets automatic saves write it
// again; otherwise encoding, line ending and text are taken from the file and the unsaved text is
// given up.
IoResult<DocumentView> DocumentStore::resolve_conflict(DocId id, ConflictChoice choice) {
    return with_document(id, [&](OpenDocument& doc) -> IoResult<DocumentView> {
        if (choice == ConflictChoice::keep) {
            if (doc.conflict) {
                doc.dirty = true;
                doc.conflict = false;
                emit(DirtyEvent{doc.id, true, false, doc.deleted, doc.text.version()});
            }
            return build_view(doc);
        }
        if (doc.uri) return std::unexpected(read_only_failure(doc));
        auto read = encodings::read_text_file_with_encoding(
            doc.path, filedefaults::preferred_encoding(file_defaults_snapshot(), doc.path));
        if (!read) return std::unexpected(read.error());
        doc.encoding = read->encoding;
        doc.bom = read->bom;
        // With no fingerprint for binary content, later syncs leave the document alone.
        doc.disk_fingerprint =
            read->binary ? std::nullopt : std::optional<std::uint64_t>(text::text_fingerprint(read->text));
        doc.text.set_line_ending(text::detect_line_ending(read->text));
        replace_text_locked(doc, read->text, false);
        if (doc.dirty || doc.conflict || doc.deleted) {
            doc.dirty = doc.conflict = doc.deleted = false;
            emit(DirtyEvent{doc.id, false, false, false, doc.text.version()});
        }
        return build_view(doc);
    });
}

// Carries open documents along when files or folders were renamed on disk, and returns the ids of
// those that moved, in ascending order. Where several renames fit a path, the first in the list
// decides.
std::vector<DocId> DocumentStore::follow_renames(const std::vector<PathRename>& renames) {
    auto first_match = [&](const fs::path& path) -> std::optional<fs::path> {
        for (const auto& rename : renames)
            if (auto moved = renamed_path(path, rename)) return moved;
        return std::nullopt;
    };
    // Collected first, with the pointers, because the documents' locks may not be taken while the
    // maps' lock is held.
    std::vector<std::pair<DocId, std::shared_ptr<OpenDocument>>> affected;
    {
        std::lock_guard maps(documents_lock_);
        for (const auto& [id, entry] : documents_)
            if (std::ranges::any_of(entry.aliases,
                                    [&](const fs::path& alias) { return first_match(alias).has_value(); }))
                affected.emplace_back(id, entry.document);
    }
    std::vector<DocId> moved;
    for (const auto& [id, doc] : affected) {
        std::lock_guard guard(doc->lock);
        if (doc->closed || doc->uri) continue;
        auto path = first_match(doc->path);
        // A document can be collected for an alias alone, such as a link's target that moved. Its
        // own path is then unchanged, and it is left as it is.
        if (!path) continue;
        const fs::path from = std::exchange(doc->path, *path);
        if (doc->editable) {
            auto text = [&doc = *doc] { return doc.text.text(); };
            for (const auto& listener : listeners())
                listener->moved(id, from, doc->path, doc->text.version(), text);
        }
        auto fresh = path_aliases(*path);
        std::lock_guard maps(documents_lock_);
        auto it = documents_.find(id);
        if (it == documents_.end()) continue;
        auto& aliases = it->second.aliases;
        // The old keys go out before the new ones go in, and an alias outside the rename is kept.
        // With the aliases /w/a/x and /real/a/x, renaming /w/a to /w/b leaves /w/b/x and
        // /real/a/x.
        for (const auto& alias : aliases) {
            if (auto at = path_index_.find(alias); at != path_index_.end() && at->second == id)
                path_index_.erase(at);
            fresh.push_back(first_match(alias).value_or(alias));
        }
        // Sorted first because unique drops only equal neighbours, and the resolved path often
        // equals a moved alias.
        std::ranges::sort(fresh);
        fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
        for (const auto& alias : fresh) path_index_[alias] = id;
        aliases = std::move(fresh);
        moved.push_back(id);
    }
    std::ranges::sort(moved);
    return moved;
}

// Makes a file writable or not through `change`, and returns whether it is read-only afterwards.
// For a path that is not open only the change is made, and the answer follows from the request.
IoResult<bool> DocumentStore::set_path_writable(const fs::path& path, bool writable,
                                                const std::function<IoResult<void>()>& change) {
    auto id = lookup_path(path);
    if (!id) {
        if (auto changed = change(); !changed) return std::unexpected(changed.error());
        return !writable;
    }
    // Asked before `change` runs, so a library document is refused with its file untouched.
    // `change` itself runs without the document's lock.
    auto library =
        with_document(*id, [](OpenDocument& doc) -> IoResult<bool> { return doc.uri.has_value(); });
    if (!library) return std::unexpected(library.error());
    if (*library)
        return std::unexpected(
            EditorIoError{"library documents are always read-only", IoErrorClass::invalid});
    if (auto changed = change(); !changed) return std::unexpected(changed.error());
    return with_document(*id, [&](OpenDocument& doc) -> IoResult<bool> {
        // Permission on disk is not enough: a document not opened as editable comes out read-only
        // whatever was asked.
        doc.read_only = !(writable && doc.editable);
        return doc.read_only;
    });
}

}  // namespace tarnwick::editor::documents
