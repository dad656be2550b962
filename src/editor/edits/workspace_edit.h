// Workspace edits: one change of many files of a thread (a rename, a code action's edit) previewed,
// applied, undone and redone by id. Open files change as documents, the others on disk in their own
// encoding and line endings; every file written is first kept in the local history, and a failed
// write puts back the files already written. Nothing reaches outside the thread's roots.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/atomic_write.h"
#include "core/error.h"
#include "editor/documents/store.h"
#include "editor/edits/intent.h"
#include "editor/edits/wire.h"
#include "editor/history/store.h"

namespace tarnwick::editor::edits {

namespace fs = std::filesystem;
using DocId = std::uint32_t;

template <class T>
using EditResult = Result<T>;

inline constexpr std::uint64_t kFingerprintLimit = 536870912;  // 512 MiB
inline constexpr std::uint64_t kEditableTextLimit = 52428800;  // 50 MiB
inline constexpr std::uint64_t kUndoContentLimit = 268435456;  // 256 MiB
inline constexpr std::size_t kKeptEdits = 50;
inline constexpr std::size_t kEditNameLimit = 200;
inline constexpr const char* kUnnamedEdit = "A workspace edit";

// A document's text, or a file's exact bytes.
struct EditContent {
    bool bytes = false;
    std::string data;
    bool operator==(const EditContent&) const = default;
};

struct DocumentStamp {
    DocId id = 0;
    std::uint32_t version = 0;
    bool operator==(const DocumentStamp&) const = default;
};

struct FileWrite {
    EditContent before;
    EditContent after;
    fs::path path;
    fs::path root;
    std::optional<DocumentStamp> document;
};

struct PreviewChange {
    WireRange range;
    std::string new_text;
    std::string old_text;
};

enum class PlanOutcome : std::uint8_t { document, file, unchanged };

// What one file will hold after its edits, and what it holds now.
struct FileEditPlan {
    PlanOutcome outcome = PlanOutcome::unchanged;
    FileWrite write;
    std::vector<PreviewChange> changes;
    // Open as a document that holds just what its file holds (nothing unsaved, no conflict).
    bool saved_document = false;
};

struct DiskStamp {
    unsigned __int128 modified = 0;
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    bool operator==(const DiskStamp&) const = default;
};
struct FileFingerprint {
    std::optional<DiskStamp> disk;
    std::optional<DocumentStamp> document;
    bool operator==(const FileFingerprint&) const = default;
};

// ---- files ----

// The path rebuilt from its components ("." and repeated separators dropped, ".." kept).
fs::path normalized_edit_path(std::string_view path);
struct FileGroup {
    fs::path path;
    std::vector<WireEdit> edits;
};
// Each file once, in the order of its first appearance, its edits in the order given.
std::vector<FileGroup> group_file_edits(const std::vector<FileEdit>& files);
// Not absolute, holding "..", under no root, or under none once links are resolved.
bool path_outside_roots(const fs::path& path, const std::vector<fs::path>& roots);
EditResult<void> check_inside_roots(const std::vector<fs::path>& paths, const std::vector<fs::path>& roots);
Expected<FileFingerprint, EditorIoError> file_fingerprint(const documents::DocumentStore& store,
                                                          const fs::path& path);
// The file's new content computed from what it holds now (the open document, else the bytes read
// once, which are also the plan's before; `read` when the caller has just read them).
EditResult<FileEditPlan> apply_file_edits(const documents::DocumentStore& store,
                                          const std::vector<fs::path>& roots, const fs::path& path,
                                          const std::vector<WireEdit>& edits,
                                          std::optional<std::string> read = std::nullopt);

AppError editor_error_for_path(const fs::path& path, const EditorIoError& error);
AppError stale_edit_error(const fs::path& path);

// Keeps each file's before in the history under `label`, writes them in order and puts the
// written ones back when one fails; answers each file's fingerprint after all were written. An open
// document's new text is written to its file in the same batch and the document takes it as saved
// (documents/store.h `write_with_batch`). Every file on disk, the documents' included, is listed in
// an intent named `name` (edits/intent.h) while they are replaced (by `rename`).
EditResult<std::vector<FileFingerprint>> write_file_set(
    history::LocalHistory& history, documents::DocumentStore& store, const std::string& label,
    const std::string& name, const std::vector<FileWrite>& writes,
    const app::RenameOperation& rename = app::replacing_rename);

// ---- the edits of this run ----

struct EditOutcome {
    std::uint32_t id = 0;
    std::vector<fs::path> files;
};
std::string edit_outcome_json(const EditOutcome& outcome);

struct FilePreview {
    fs::path path;
    std::optional<std::uint32_t> version;  // open as a document
    std::optional<double> mtime_ms;
    std::vector<PreviewChange> changes;
};
struct EditPreview {
    std::uint32_t id = 0;
    std::vector<FilePreview> files;
};
std::string edit_preview_json(const EditPreview& preview);

// What the workspace-edit operations need from the rest of the editor.
struct EditEnvironment {
    std::shared_ptr<history::LocalHistory> history;  // none until the local history has started
    std::function<std::shared_ptr<documents::DocumentStore>(const std::string& thread_id)> store;
    std::function<std::vector<fs::path>(const std::string& thread_id)> roots;
};

class WorkspaceEditState {
public:
    EditResult<EditPreview> prepare(const EditEnvironment& env, const std::string& thread_id,
                                    const WorkspaceEdit& edit);
    // `name` is the edit's own (its command: "Rename getLimit"), which a notice of its cut-off
    // names.
    EditResult<EditOutcome> apply(const EditEnvironment& env, const std::string& thread_id,
                                  const WorkspaceEdit& edit, std::optional<std::uint32_t> prepared,
                                  const std::string& name = kUnnamedEdit);
    EditResult<EditOutcome> undo(const EditEnvironment& env, const std::string& thread_id, std::uint32_t id);
    EditResult<EditOutcome> redo(const EditEnvironment& env, const std::string& thread_id, std::uint32_t id);

    // What this start did with the edits a kill cut off, until a window takes it to tell the user.
    void keep_recoveries(std::vector<IntentRecovery> recovered);
    std::vector<IntentRecovery> take_recoveries();

private:
    struct PreparedEdit {
        std::string thread_id;
        std::map<fs::path, FileFingerprint> fingerprints;
        std::uint32_t id = 0;
        // The files open as documents with nothing unsaved when the edit was previewed.
        std::set<fs::path> saved_documents;
    };
    struct AppliedEdit {
        std::string thread_id;
        std::vector<FileWrite> writes;
        std::vector<FileFingerprint> fingerprints;
        std::uint32_t id = 0;
        std::string name;
        bool undone = false;
    };
    EditResult<EditOutcome> turn(const EditEnvironment& env, const std::string& thread_id, std::uint32_t id,
                                 bool undo);

    std::mutex mutex_;
    std::vector<PreparedEdit> prepared_;
    std::vector<AppliedEdit> applied_;
    std::uint32_t last_id_ = 0;
    std::vector<IntentRecovery> recovered_;
};

}  // namespace tarnwick::editor::edits
