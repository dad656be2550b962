// The persistent half of a root's editor index: one single-file store per root under the data
// folder (`index/<root key>/index.redb`), holding the file records of the last run and the recent
// files. It is an optimisation, never a condition: whoever cannot open it indexes in memory.
//
// The engine is SQLite with its rollback journal, so the store stays one file between
// transactions, and two programs on one data folder share it through SQLite's own locks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/expected.h"
#include "core/io_error.h"
#include "syntax/symbol.h"

struct sqlite3;

namespace tarnwick::editor::index {

namespace fs = std::filesystem;

struct FileRecord {
    std::uint64_t size = 0;
    std::int64_t mtime_ms = 0;
    std::vector<syntax::Symbol> symbols;
    bool operator==(const FileRecord&) const = default;
};
// {"size":…,"mtime_ms":…,"symbols":[…]}, compact.
std::string encode_file_record(const FileRecord& record);
// An object (members in any order, unknown ones skipped, none missing or twice) or the array
// [size, mtime_ms, symbols]; nothing but blanks after it.
std::optional<FileRecord> decode_file_record(std::string_view text);

template <class T>
using StoreResult = Expected<T, EditorIoError>;

class IndexStore {
public:
    ~IndexStore();
    IndexStore(const IndexStore&) = delete;
    IndexStore& operator=(const IndexStore&) = delete;

    // Opens or creates the file, brings it to the current layout and writes its `meta` rows. A
    // damaged file, a file of another kind or another layout is replaced by an empty store; a store
    // another program holds locked is left alone and answered as the failure (the caller then
    // indexes in memory).
    static StoreResult<std::unique_ptr<IndexStore>> open(const fs::path& file, const fs::path& root);

    // Each row in key order, handed to `row` as it is read (a warm start builds its map from them
    // with no copy between).
    StoreResult<void> read_file_rows(
        const std::function<void(std::string_view key, FileRecord&& record)>& row);
    StoreResult<std::map<std::string, FileRecord>> read_file_rows();
    // One transaction: the removals, then the updates (so a key in both ends updated); none at all
    // when both are empty.
    StoreResult<void> write_file_rows(const std::vector<std::pair<std::string, FileRecord>>& updates,
                                      const std::vector<std::string>& removals);
    // Newest first.
    StoreResult<std::vector<std::string>> read_recent_rows();
    // The key under a new highest number, its older rows gone, at most 200 rows kept.
    StoreResult<void> save_recent_row(std::string_view key);
    StoreResult<void> forget_recent_rows(std::string_view key);

private:
    explicit IndexStore(sqlite3* db) : db_(db) {}
    sqlite3* db_;
    // One connection serves the worker and the commands: each operation is one transaction, and
    // they take turns.
    std::mutex lock_;
};

// The first 32 hexadecimal digits of the BLAKE3 digest of the normalised root's text.
std::string index_root_key(const fs::path& root);
fs::path index_store_dir(const fs::path& data_folder, const fs::path& root);
// The hub's root joined with the key, as text.
std::string key_absolute_text(const fs::path& root, std::string_view key);

inline constexpr std::size_t kRecentLimit = 200;
inline constexpr const char* kStoreFileName = "index.redb";

}  // namespace tarnwick::editor::index
