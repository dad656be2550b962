// The local history: per root, an append-only `index.jsonl` and content-addressed `blobs` under the
// data folder's `history` folder. One lock covers every store for each whole operation.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "core/io_error.h"
#include "editor/history/version.h"

namespace tarnwick::editor::history {

namespace fs = std::filesystem;

template <class T>
using HistoryResult = Expected<T, EditorIoError>;

// Files snapshotted automatically (operations, deletions, disk changes) are at most this long.
inline constexpr std::uintmax_t kSnapshotLimit = 2 * 1024 * 1024;
inline constexpr std::size_t kDeletionLimit = 2000;
inline constexpr std::size_t kDiskBatchLimit = 500;
inline constexpr std::size_t kRemovalLimit = 2000;
inline constexpr std::size_t kListLimit = 1000;
// Retention when a root's settings name none.
inline constexpr std::uint32_t kDefaultHistoryDays = 5;
inline constexpr std::uint64_t kDefaultHistoryBytes = 512ull * 1024 * 1024;

// A regular file (not a link, not a folder) of at most 2 MiB that is text; none otherwise.
std::optional<std::string> read_if_small_text(const fs::path& path);

// The file's key: its path relative to the root, "/"-joined. PathOutsideRoot for the root itself
// and for anything outside it.
HistoryResult<std::string> history_path_key(const fs::path& root, const fs::path& path);

struct HistoryStore {
    std::vector<HistoryEntry> entries;
    std::map<std::string, std::pair<std::string, std::uint64_t>> last;  // key -> (id, size)
    // The index exists but could not be read: its blobs are still named by it, so pruning leaves
    // this store alone.
    bool unreadable = false;
};

HistoryStore load_history_store(const fs::path& folder);
void note_last_version(std::map<std::string, std::pair<std::string, std::uint64_t>>& last,
                       const HistoryEntry& entry);

// File(key) selects that key; Folder(prefix) every key under the prefix ("" selects all).
struct KeyFilter {
    enum class Kind { file, folder } kind = Kind::file;
    std::string key;
    bool matches(std::string_view path) const;
};

struct FolderVersions {
    std::vector<HistoryEntry> versions;
    std::vector<std::string> deleted;
};

struct PruneCounts {
    std::uint64_t entries = 0;
    std::uint64_t blobs = 0;
};

// Milliseconds since the Unix epoch.
using HistoryClock = std::function<std::uint64_t()>;
std::uint64_t system_clock_ms();

class BlobBatch;

// One file's content to keep, as `record_edit` keeps it.
struct EditSnapshot {
    fs::path root;
    fs::path path;
    std::string_view bytes;
};
struct SnapshotFailure {
    std::size_t index = 0;  // the snapshot that could not be kept
    EditorIoError error;
};

class LocalHistory {
public:
    explicit LocalHistory(fs::path base, HistoryClock now = system_clock_ms);

    const fs::path& base() const { return base_; }
    // The store folder of a root: the first 32 hexadecimal digits of its normalised path's hash.
    fs::path store_folder(const fs::path& root) const;

    HistoryResult<bool> record_content(const fs::path& root, const fs::path& path, std::string_view bytes);
    HistoryResult<void> record_edit(const fs::path& root, const fs::path& path, std::string_view bytes,
                                    const std::string& label);
    // The files of one change under one label, as `record_edit` keeps each: their blobs made durable
    // together, then their lines appended in one write per root. When a blob cannot be kept, none
    // of the files is listed.
    Expected<void, SnapshotFailure> record_edits(const std::vector<EditSnapshot>& files,
                                                 const std::string& label);
    HistoryResult<HistoryEntry> label_file(const fs::path& root, const fs::path& path,
                                           const std::string& label);
    HistoryResult<void> label_root(const fs::path& root, const std::string& label);
    // "Before <operation>" / "After <operation>"; nothing when both are absent or equal.
    HistoryResult<void> record_labelled_snapshot(const fs::path& root, const fs::path& path,
                                                 const std::string& operation,
                                                 const std::optional<std::string>& before,
                                                 const std::optional<std::string>& after);
    // Depth first, ascending, at most 2000 versions; ".git", links and binary files are passed over.
    std::uint64_t record_deletion(const fs::path& root, const std::vector<fs::path>& paths);
    // The first 500 paths; unchanged contents record nothing.
    std::uint64_t record_disk_changes(const fs::path& root, const std::vector<fs::path>& changed);
    // A save about to write `bytes` to `path`: until `end_save`, the watch takes no "disk" version of
    // those very bytes there, as the save records them itself once they are written. A watch quicker
    // than the save's own record would otherwise list the save as an external change.
    void expect_save(const fs::path& root, const fs::path& path, std::string_view bytes);
    // The expected save written (and recorded before this) or given up.
    void end_save(const fs::path& root, const fs::path& path);
    // "delete" entries naming the last versions of what is gone under the removed paths.
    std::uint64_t record_removed(const fs::path& root, const std::vector<fs::path>& removed);

    // Newest first, at most 1000; root labels adapted to the filter.
    std::vector<HistoryEntry> list_versions(const fs::path& root, const KeyFilter& filter);
    HistoryResult<std::vector<HistoryEntry>> list_folder_versions(const fs::path& root,
                                                                  std::string_view folder);
    HistoryResult<FolderVersions> list_folder_versions_and_deleted(const fs::path& root,
                                                                   std::string_view folder);

    // Keeps the last `days` recording days (1 when 0) and at most `max_bytes` of distinct contents,
    // then removes the blobs nothing names.
    HistoryResult<PruneCounts> prune(const fs::path& root, std::uint64_t max_bytes, std::uint32_t days);

    // No lock: blobs never change once written.
    HistoryResult<std::string> read_version(const fs::path& root, std::string_view id) const;
    HistoryResult<std::string> read_version_any_root(std::string_view id) const;

private:
    struct Handle {
        fs::path folder;
        HistoryStore* store;
        bool skip_unchanged;
    };
    Handle store_of(const fs::path& root, bool skip_unchanged);
    // Nothing when skipped.
    HistoryResult<std::optional<HistoryEntry>> record_version(Handle& handle, const std::string& key,
                                                              std::string_view content,
                                                              std::optional<std::string> label,
                                                              HistoryKind kind);
    HistoryResult<HistoryEntry> append(Handle& handle, HistoryEntry entry);
    HistoryResult<void> append_all(Handle& handle, const std::vector<HistoryEntry>& entries);
    // Versions recorded together: their blobs made durable at once, then their lines appended.
    struct BatchRecording {
        std::shared_ptr<BlobBatch> blobs;
        bool blobs_ready = false;
        std::vector<HistoryEntry> entries;
        std::map<std::string, std::string> last;  // key -> id of the batch's own versions
    };
    // `expected`: how many versions it may take.
    BatchRecording start_batch(Handle& handle, std::size_t expected);
    // Whether the version was taken into the batch: not when unchanged, nor when its blob could not
    // be written (logged).
    bool batch_version(Handle& handle, BatchRecording& batch, const std::string& key,
                       std::string_view content, HistoryKind kind);
    // The number of versions kept.
    std::uint64_t finish_batch(Handle& handle, BatchRecording& batch);

    fs::path base_;
    HistoryClock now_;
    std::mutex mutex_;
    std::map<fs::path, HistoryStore> stores_;
    std::map<std::pair<fs::path, std::string>, std::string> saving_;  // (store folder, key) -> bytes' hash
};

// The first 32 digits of a root's hash: its store folder's name.
std::string path_key_text(const fs::path& root);
// 64 hexadecimal digits (either case); the id lower-cased, else InvalidInput "<id> is not a version".
HistoryResult<std::string> checked_version_id(std::string_view id);

}  // namespace tarnwick::editor::history
