// The real index of one root: its file map (every file below the root with its size, time and
// symbols), its recent files and its store, kept by a worker thread "editor-index" that scans the
// root in full and then follows the watch's batches. A root hub with a store starts from the records
// of the last run and reads again only the files whose size or time changed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/error.h"
#include "editor/index/hub.h"
#include "editor/index/store.h"

namespace tarnwick::editor::index {

struct RootHubOptions {
    // Files one walk takes at most; the walk is cut after that many and removes nothing.
    std::size_t file_limit = 500'000;
    // Symbols are extracted for files up to this size.
    std::uint64_t symbol_size_limit = 2'097'152;
    bool symbols = true;
};

inline constexpr std::size_t kBatchSize = 512;

struct RootIndexStatus {
    bool ready = false;
    std::size_t files = 0;
};
// {state: "ready" | "building", files}
nlohmann::ordered_json to_json(const RootIndexStatus& status);

class RootHub final : public RootIndex {
public:
    // The store steps (folder, open, read) and the worker's start; it returns with the stored
    // records in the map. The store folder that cannot be made, or a worker that cannot be
    // started, fails it (editorNotFound or editorIo with the root as its path); a store that cannot
    // be opened leaves the hub in memory, logged.
    static Result<std::shared_ptr<RootHub>> open(const fs::path& data_folder, const fs::path& root,
                                                 const std::optional<ExcludeMatcher>& exclude,
                                                 RootHubOptions options = {});
    ~RootHub() override;
    RootHub(const RootHub&) = delete;
    RootHub& operator=(const RootHub&) = delete;

    void request_rescan() override;
    void take_changes(const ChangeBatch& batch) override;
    Clock::time_point last_refresh() const override;

    const fs::path& root() const { return root_; }
    bool has_store() const { return store_ != nullptr; }
    RootIndexStatus status() const;
    std::map<std::string, FileRecord> files() const;
    // `read` sees the file map, the recent list and the map's version (it changes whenever a record
    // is added, changed or removed) under the lock that guards them. A reader copies what it needs
    // and works after, so that indexing never waits behind it.
    void read_files(
        const std::function<void(const std::map<std::string, FileRecord>&,
                                 const std::vector<std::string>& recent, std::uint64_t version)>& read) const;
    // Files whose content was looked at again (their size or time differed from the record).
    std::uint64_t files_read() const { return files_read_.load(); }

    // The path relative to the root (".." may not climb out): outside roots, or "there is no file
    // to mark" for the root itself.
    Result<void> mark_recent_file(std::string_view path);
    Result<void> forget_recent_file(std::string_view path);
    // Newest first, only files that exist, at most `limit` (100 without one, never above 10,000).
    std::vector<std::string> list_recent_files(std::optional<std::uint32_t> limit) const;

private:
    struct Message {
        enum class Kind : std::uint8_t { changes, rescan, stop } kind;
        std::vector<fs::path> paths;
    };
    // The regular files a walk found, in key order, and whether it went through the whole scope.
    struct Listing;
    // The worker's parsers, one per language, kept from file to file.
    struct Parsers;

    RootHub(fs::path root, std::optional<ExcludeMatcher> exclude, RootHubOptions options);

    void send(Message message);
    void run();
    // The first waits, after its walk, for the records `open` reads meanwhile.
    void full_scan(bool first);
    // Lists `scope` (a key below the root, "" for the root) on `threads` threads, this one included.
    Listing walk_root(const std::string& scope, std::size_t threads) const;
    // Brings the map's part below `scope` to the listing: reads the files whose size or time
    // changed, and removes the keys the listing lacks when `remove_unseen`. False when stopped.
    bool take_listing(const std::string& scope, const Listing& listing, bool remove_unseen);
    FileRecord index_file(const std::string& key, const fs::path& path, std::uint64_t size,
                          std::int64_t mtime_ms);
    void apply_index_changes(std::vector<std::pair<std::string, FileRecord>> updates,
                             std::vector<std::string> removals);
    void forget_indexed_path(const std::string& key);
    void handle_changes(const std::vector<fs::path>& paths);
    bool excluded(const std::string& key, bool is_dir) const;

    const fs::path root_;
    const std::optional<ExcludeMatcher> exclude_;
    const RootHubOptions options_;
    // Set by `open` before `loaded_`, never changed after.
    std::unique_ptr<IndexStore> store_;

    mutable std::mutex lock_;  // the file map, the recent list, the ready flag
    std::map<std::string, FileRecord> files_;
    std::vector<std::string> recent_;
    std::uint64_t version_ = 0;
    bool ready_ = false;

    mutable std::mutex refresh_lock_;
    Clock::time_point last_refresh_;

    std::mutex queue_lock_;
    std::condition_variable queued_;
    std::deque<Message> queue_;
    bool loaded_ = false;  // the store's records are in the map
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> files_read_{0};
    std::unique_ptr<Parsers> parsers_;
    std::thread worker_;
};

// The hub's opener for real root indexes.
Result<std::shared_ptr<RootIndex>> open_root_hub(const fs::path& data_folder, const fs::path& root,
                                                 const std::optional<ExcludeMatcher>& exclude);

}  // namespace tarnwick::editor::index
