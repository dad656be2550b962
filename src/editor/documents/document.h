// What a document store holds and tells: the open document with its flags, the record the page
// gets, the events of the page, the listeners inside the program, and the two interfaces a store is
// given (the language of a file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "editor/text/buffer.h"
#include "filedefaults/editorconfig.h"
#include "filedefaults/file_defaults.h"

namespace tarnwick::editor::documents {

namespace fs = std::filesystem;

// One counter for the whole process, from 1; an id names one document in all stores.
using DocId = std::uint32_t;

// The language of a file, and the page's editor mode of a language.
class LanguageService {
public:
    virtual ~LanguageService() = default;
    virtual std::string detect(const fs::path& path, std::optional<std::string_view> first_line) const = 0;
    virtual std::optional<std::string> ui_mode(std::string_view language) const = 0;
    // Before a lookup under a root: its settings' file types apply from then on.
    virtual void use_root(const fs::path& /*root*/) const {}
};

// The resolved .editorconfig properties a document keeps, and what the settings decide for the files
// a thread opens and creates.
using filedefaults::EditorConfigProperties;
using filedefaults::FileDefaults;
// The save clean-up .editorconfig asks for.
text::SaveRules save_rules(const EditorConfigProperties& properties);
std::optional<text::LineEnding> line_ending_of(const EditorConfigProperties& properties);
text::LineEnding line_ending_of(filedefaults::LineSeparator separator);

struct OpenDocument {
    // Held by each operation on the document from start to end, its events and listener calls included.
    std::mutex lock;
    DocId id = 0;
    std::optional<std::uint64_t> disk_fingerprint;
    fs::path path;
    // The root it was opened in, links resolved.
    std::optional<fs::path> root;
    std::string language;
    std::string encoding;
    std::optional<std::string> uri;
    std::optional<EditorConfigProperties> editorconfig;
    text::TextBuffer text;
    bool bom = false;
    bool read_only = false;
    bool large = false;
    bool editable = false;
    bool dirty = false;
    bool conflict = false;
    bool deleted = false;
    bool closed = false;
    // The form of the text when it last had nothing unsaved (its size and fingerprint, the encoding,
    // byte order mark and line ending): an edit that brings it back there (an undo to the saved
    // text) leaves nothing unsaved. None once the file may hold something else.
    struct SavedForm {
        std::uint64_t bytes = 0;
        std::uint64_t fingerprint = 0;
        std::string encoding;
        bool bom = false;
        text::LineEnding ending = text::LineEnding::lf;
    };
    std::optional<SavedForm> saved;
    // The version at which the text last became the file's new one with nothing unsaved (0: never).
    // A page whose edits were on their way then had unsaved changes the store could not see.
    std::uint32_t disk_version = 0;
};

// The page's record of an open document.
struct DocumentView {
    DocId id = 0;
    std::string path;
    std::string text;
    std::uint32_t version = 0;
    std::string language;
    std::string encoding;
    text::LineEnding line_ending = text::LineEnding::lf;
    bool read_only = false;
    bool dirty = false;
    bool conflict = false;
    bool deleted = false;
    bool large = false;
    std::optional<EditorConfigProperties> editorconfig;
    std::optional<std::string> uri;
    std::optional<std::string> ui_mode;
    std::uint32_t disk_version = 0;
    // A large document's answer written ahead, `text` left empty: from its rope (such a text is held
    // once in the rope and once in the answer, not a third time in between), or at its opening the
    // text read with the JSON after it, shared with the rope being built from it while it goes out.
    std::shared_ptr<const std::string> wire;
};
// How an answer carries a view's text: escaped in its JSON, or before it (`text_first`): the text as
// it stands, a line break, then the JSON without the text. The page takes such a text without
// decoding it as JSON, and the back end hands over the string it read (a large file's text is most of
// the answer).
enum class TextForm { json, text_first };
// Its JSON text in the key order above; the text (up to 512 MiB) is escaped without a JSON value
// built for it. The one written ahead is copied: an answer goes out with it shared instead.
std::string view_wire_text(const DocumentView& view, TextForm form = TextForm::json);
std::string view_wire_text(DocumentView&& view, TextForm form = TextForm::json);
// The answer of a view whose text is `text`, written from its chunks.
std::string view_wire_text(const DocumentView& view, const text::Rope& text, TextForm form = TextForm::json);

struct PatchedEvent {
    DocId doc = 0;
    std::uint32_t base_version = 0;
    std::uint32_t version = 0;
    std::vector<text::TextChange> changes;
    bool workspace_edit = false;
    // The file's new text taken over while nothing was unsaved.
    bool from_disk = false;
};
struct DirtyEvent {
    DocId doc = 0;
    bool dirty = false;
    bool conflict = false;
    bool deleted = false;
    // The text's version the state is true of: a page that has sent edits past it knows a "clean"
    // of it is not about them.
    std::uint32_t version = 0;
};
struct LanguageEvent {
    DocId doc = 0;
    std::string language;
    std::optional<std::string> ui_mode;
};
using DocumentEvent = std::variant<PatchedEvent, DirtyEvent, LanguageEvent>;
// "doc_patched", "doc_dirty", "doc_language".
std::string_view event_name(const DocumentEvent& event);
nlohmann::ordered_json event_payload(const DocumentEvent& event);
using EventSink = std::function<void(const DocumentEvent& event)>;

// Told of every editable document's opening, changes, saves and closing, under the document's lock:
// a listener must not call back into the same document, and should only queue its work.
class DocumentListener {
public:
    virtual ~DocumentListener() = default;
    virtual void opened(const DocumentView&) {}
    virtual void changed(DocId, const fs::path&, std::uint32_t /*version*/,
                         const std::vector<text::ContentChange>&,
                         const std::function<std::string()>& /*text*/) {}
    virtual void syntax_edited(DocId, std::uint32_t /*version*/, const std::vector<text::SyntaxEdit>&) {}
    // A save is about to write `bytes`; then comes `saved`, or `save_failed` when the write fails.
    virtual void saving(DocId, const fs::path&, const std::string& /*bytes*/) {}
    virtual void saved(DocId, const fs::path&, const std::string& /*text*/) {}
    virtual void save_failed(DocId, const fs::path&) {}
    virtual void closed(DocId, const fs::path&) {}
    // The file manager moved the document's file (or a folder above it) from `from` to `to`.
    virtual void moved(DocId, const fs::path& /*from*/, const fs::path& /*to*/, std::uint32_t /*version*/,
                       const std::function<std::string()>& /*text*/) {}
    // The file manager moved a file or folder, once the documents have followed; not under any
    // document's lock.
    virtual void paths_moved(const fs::path& /*from*/, const fs::path& /*to*/) {}
};

enum class SaveReason : std::uint8_t { explicit_save, automatic };
enum class ConflictChoice : std::uint8_t { reload, keep };
enum class SaveOutcome : std::uint8_t { saved, skipped, conflict };

struct SaveAllResult {
    std::vector<DocId> saved;
    std::vector<DocId> skipped;  // left out for a conflict with the disk
};
// {"doc":<id>,"kind":"conflict"}
nlohmann::ordered_json skipped_entry_json(DocId id);
// "saved" then "skipped", each in the order the documents were taken.
nlohmann::ordered_json to_json(const SaveAllResult& result);

}  // namespace tarnwick::editor::documents
