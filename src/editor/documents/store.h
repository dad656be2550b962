// The open documents of one thread, found by id or by path: opening, editing by versions, saving in
// the file's own encoding, comparing with the disk, and closing. Every operation on a document holds
// its lock from the first check to the last event; the maps, the listeners and the sink each have a
// lock of their own that is never held while a document is waited for.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "core/io_error.h"
#include "editor/documents/document.h"

namespace tarnwick::editor::documents {

template <class T>
using IoResult = Expected<T, EditorIoError>;

// A file or folder the file manager moved.
struct PathRename {
    fs::path from;
    fs::path to;
};

struct DocumentSnapshot {
    std::string language;
    std::string text;
    std::uint32_t version = 0;
    bool large = false;
};

// An open document's part in a batch of files written together (a workspace edit): its new text,
// the bytes its file takes for it, and the version it is written over.
struct BatchedDocument {
    DocId id = 0;
    std::uint32_t version = 0;
    std::string text;
    std::string bytes;
};

// A save_all failure names its document.
struct DocumentFailure {
    DocId doc = 0;
    EditorIoError error;
};

class DocumentStore {
public:
    // The .editorconfig files are kept in `editorconfig`, which the stores of all threads share.
    DocumentStore(std::string thread_id, std::shared_ptr<const LanguageService> languages,
                  std::shared_ptr<filedefaults::EditorConfigCache> editorconfig =
                      std::make_shared<filedefaults::EditorConfigCache>());
    DocumentStore(const DocumentStore&) = delete;
    DocumentStore& operator=(const DocumentStore&) = delete;

    const std::string& thread_id() const { return thread_id_; }
    void set_event_sink(EventSink sink);
    void add_listener(std::shared_ptr<DocumentListener> listener);

    // What the settings decide for the files this thread opens and creates: the defaults until the
    // first delivery, then the latest one. Files opened from then on follow it.
    void set_file_defaults(FileDefaults defaults);
    FileDefaults file_defaults_snapshot() const;

    // The document open for the path (one more hold on it), or the file read and registered. A
    // document opened in a root is only written while its file, links resolved, stays inside it.
    // `form`: how a large document's answer, written ahead here, carries its text.
    IoResult<DocumentView> open_document(const fs::path& path,
                                         const std::optional<fs::path>& root = std::nullopt,
                                         TextForm form = TextForm::json);
    // The same, the view handed to `answer` (once, before the call returns) as soon as it is known. A
    // large file asked with its text first is answered from the string read, and its rope and disk
    // fingerprint are built after the answer: the document stays held meanwhile, so every other
    // operation on it waits for them.
    using OpenAnswer = std::function<void(DocumentView view)>;
    IoResult<void> open_document(const fs::path& path, const std::optional<fs::path>& root, TextForm form,
                                 const OpenAnswer& answer);
    // A file outside the thread's roots, read from disk and kept under `uri` as well as its path:
    // read-only, never saved, and not told to the listeners.
    IoResult<DocumentView> open_outside_file(const fs::path& path, const std::string& uri);
    // A text only a language server has, kept under `uri`, read-only like a library file.
    IoResult<DocumentView> open_server_document(const std::string& uri, const std::string& language,
                                                std::string text);
    // The document kept under `uri` (one more hold on it), when one is open.
    std::optional<DocumentView> reopen_uri_document(const std::string& uri);
    // One hold less; the last (or a forced) close removes the document.
    void close_document(DocId id, bool force = false);

    bool document_is_open(DocId id) const;
    std::optional<DocId> document_id_by_path(const fs::path& path) const;
    std::vector<DocId> open_document_ids() const;
    std::optional<fs::path> document_path(DocId id) const;
    IoResult<std::uint32_t> document_version(DocId id) const;
    std::optional<std::string> document_text_for_path(const fs::path& path) const;
    std::optional<std::string> document_encoding_for_path(const fs::path& path) const;
    IoResult<DocumentSnapshot> document_snapshot(DocId id) const;
    IoResult<DocumentView> document_view(DocId id) const;
    // The mode of the file's language from its first line on disk; opens nothing.
    std::optional<std::string> ui_mode_for_path(const fs::path& path) const;

    // With `conflict` the edits are the page's, typed before it heard of the file's new text that
    // the store took over: the document is dirty and in conflict with the file.
    IoResult<std::uint32_t> edit_document(DocId id, std::uint32_t base_version,
                                          const std::vector<text::TextChange>& changes,
                                          bool conflict = false);
    IoResult<std::uint32_t> apply_line_edits(DocId id, const std::vector<text::LineEdit>& edits);
    IoResult<std::uint32_t> replace_document_text(DocId id, std::string_view replacement,
                                                  bool workspace_edit);
    IoResult<void> set_line_ending(DocId id, text::LineEnding ending);
    IoResult<void> set_language(DocId id, const std::string& language);
    // The label now in force.
    IoResult<std::string> set_encoding(DocId id, const std::string& label, bool reload);

    // The bytes the document's file holds once it holds `text`: the document's encoding, byte order
    // mark and line ending. Refused where a save would be (read-only, a file that left its root, a
    // folder being removed).
    IoResult<std::string> file_bytes_for(DocId id, std::string_view text) const;
    // Writes documents' new text to their files along with the other files of a batch: every
    // document is held from the check of its version to the end, `commit` puts the whole batch on
    // the disk (these documents' bytes included), and then each document takes its text as saved.
    // A document that moved on, or a failed commit, leaves every document as it was.
    IoResult<void> write_with_batch(const std::vector<BatchedDocument>& documents,
                                    const std::function<IoResult<void>()>& commit);

    // Saved or skipped; an automatic save of a document in conflict fails with `conflict`.
    IoResult<SaveOutcome> save_document(DocId id, SaveReason reason);
    Expected<SaveAllResult, DocumentFailure> save_all_documents(SaveReason reason);
    // The first failure after every document was compared.
    IoResult<void> sync_all_from_disk();
    // The same for the documents with a path at or under one of `paths` (what the watcher saw).
    IoResult<void> sync_documents_under(const std::vector<fs::path>& paths);
    IoResult<DocumentView> resolve_conflict(DocId id, ConflictChoice choice);
    // Documents at or under a moved path take the new path (the first rename that matches, in the
    // order given); answers their ids, ascending.
    std::vector<DocId> follow_renames(const std::vector<PathRename>& renames);
    // The file's write permission changed by `change`, and the read-only flag of a document open at
    // the path with it; answers the read-only state afterwards. Library documents stay read-only.
    IoResult<bool> set_path_writable(const fs::path& path, bool writable,
                                     const std::function<IoResult<void>()>& change);

private:
    struct Entry {
        std::vector<fs::path> aliases;
        std::uint32_t open_count = 1;
        std::shared_ptr<OpenDocument> document;
    };

    IoResult<std::shared_ptr<OpenDocument>> handle(DocId id) const;
    IoResult<void> open_file(const fs::path& path, const std::optional<fs::path>& root,
                             const std::optional<std::string>& uri, TextForm form, const OpenAnswer& answer);
    IoResult<DocumentView> open_file_view(const fs::path& path, const std::optional<fs::path>& root,
                                          const std::optional<std::string>& uri, TextForm form);
    // A document whose text could not be built after its answer went out: taken out of the store,
    // so that nothing edits or saves the empty text it holds.
    void drop_unbuilt(OpenDocument& doc);
    // Under the maps' lock: the entry and its paths gone; answers its document.
    std::shared_ptr<OpenDocument> erase_entry(std::map<DocId, Entry>::iterator it);
    // One more hold on an open document.
    std::optional<DocumentView> reopen(DocId id, TextForm form = TextForm::json);
    // Runs `body` on the locked, open document.
    template <class Body>
    auto with_document(DocId id, Body&& body) const -> decltype(body(std::declval<OpenDocument&>()));
    std::optional<DocId> lookup_path(const fs::path& path) const;
    std::vector<std::shared_ptr<DocumentListener>> listeners() const;
    void emit(const DocumentEvent& event) const;
    // With the current text when the caller has it at hand.
    // A large document's view, its text left out and its answer written from the rope.
    DocumentView large_view(const OpenDocument& doc, TextForm form = TextForm::json) const;
    DocumentView build_view(const OpenDocument& doc, std::optional<std::string> text = std::nullopt) const;

    void mark_dirty(OpenDocument& doc) const;
    // Around a change of the text or its form: the form it had with nothing unsaved is kept before,
    // and after, the document is unsaved unless the change brought it back to that form.
    static void before_change(OpenDocument& doc);
    void after_change(OpenDocument& doc) const;
    void update_dirty_state(OpenDocument& doc, bool dirty, bool conflict) const;
    void notify_changed(OpenDocument& doc, const text::AppliedChanges& applied) const;
    // Whether the text changed.
    bool replace_text_locked(OpenDocument& doc, std::string_view replacement, bool workspace_edit,
                             bool from_disk = false) const;
    IoResult<SaveOutcome> save_locked(OpenDocument& doc, SaveReason reason) const;
    IoResult<void> sync_locked(OpenDocument& doc) const;
    IoResult<void> sync_ids(const std::vector<DocId>& ids);

    const std::string thread_id_;
    const std::shared_ptr<const LanguageService> languages_;
    const std::shared_ptr<filedefaults::EditorConfigCache> editorconfig_;

    mutable std::mutex defaults_lock_;
    FileDefaults defaults_ = filedefaults::default_file_defaults();

    mutable std::mutex documents_lock_;
    std::map<DocId, Entry> documents_;
    std::map<fs::path, DocId> path_index_;

    mutable std::mutex listeners_lock_;
    std::vector<std::shared_ptr<DocumentListener>> listeners_;

    mutable std::mutex sink_lock_;
    std::shared_ptr<const EventSink> sink_;
};

// The first line a language lookup takes: the text up to its first line feed (and a CR before it);
// none for an empty text.
std::optional<std::string_view> first_line_of(std::string_view text);
// The path and, when it differs, its canonical form: the keys a document is found under.
std::vector<fs::path> path_aliases(const fs::path& path);
// `path` with `rename` applied when it is the renamed path or lies under it (by components).
std::optional<fs::path> renamed_path(const fs::path& path, const PathRename& rename);

}  // namespace tarnwick::editor::documents
