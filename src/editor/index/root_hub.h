// The real index of one root: its file map (every file below the root with its size, time and
// symbols), its recent files and its store, kept by a worker thread "editor-index" that scans the
// root in full and then follows the watch's batches. The first scan of a git work tree's top puts
// the files git tracks in the map while the walk runs (git reads them from its index in a fraction
// of a walk's time); the walk then brings the map to what is on disk. A scan puts every file it
// lists in the map at once (findable before it is parsed) and hands the parsing of their symbols to
// the parse pool; the parses of the files git tracks start as soon as git has listed them, and the
// walk's listing keeps a record only where it met the file as the parse did. The root is "ready"
// when the listing and every parse of the scan are in. A root hub with a store starts from the
// records of the last run and reads again only the files whose size or time changed.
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
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "editor/index/file_map.h"
#include "editor/index/hub.h"
#include "editor/index/parse_pool.h"
#include "editor/index/store.h"

namespace tarnwick::editor::index {

struct RootHubOptions {
    // Files one walk takes at most; the walk is cut after that many and removes nothing.
    std::size_t file_limit = 500'000;
    // Symbols are extracted for files up to this size.
    std::uint64_t symbol_size_limit = 2'097'152;
    bool symbols = true;
    // Where the symbols are parsed; the application's shared pool without one.
    std::shared_ptr<ParsePool> pool;
    // The symbols of bytes parsed before, by any root; the application's shared cache without one.
    std::shared_ptr<ParseCache> parse_cache;
};

// How many folders below the root a walk enters; the files of deeper folders (only a chain made to
// take memory and time nests that deep) are not indexed, tracked or not.
inline constexpr std::size_t kWalkDepth = 128;
inline constexpr std::size_t kBatchSize = 512;
// Nor more symbols than this: they wait unpacked, and 512 large files' took tens of MB at once.
inline constexpr std::size_t kBatchSymbols = 16'384;
// The parses queued from git's list go to the pool in parts of this many.
inline constexpr std::size_t kAheadPart = 1024;
// The time of a listed file's record until its parse comes in; no file has it, so the record is
// never taken for the file's.
inline constexpr std::int64_t kUnparsedTime = -1;

// `records` changes whenever a record is added, changed or removed; `keys` only when a key is added
// or removed (a parse that comes in leaves it), so what depends on the keys alone is kept meanwhile.
struct MapVersions {
    std::uint64_t records = 0;
    std::uint64_t keys = 0;
};

struct RootIndexStatus {
    bool ready = false;
    std::size_t files = 0;
};
// {state: "ready" | "building", files}
nlohmann::ordered_json to_json(const RootIndexStatus& status);

struct TrackedKeys;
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
    // `read` sees the file map, the recent list and the map's versions under the lock that guards
    // them. A reader copies what it needs and works after, so that indexing never waits behind it.
    void read_files(const std::function<void(const FileMap&, const std::vector<std::string>& recent,
                                             MapVersions versions)>& read) const;
    // Files whose content was looked at again (their size or time differed from the record).
    std::uint64_t files_read() const { return files_read_.load(); }
    // Files listed whose parse the pool has not brought in yet.
    std::size_t unparsed() const;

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
    // A file the pool parsed, for the scan (or change) that queued it as `ticket`.
    struct Parsed {
        std::string key;
        std::uint64_t ticket;
        FileRecord record;
        // False when a parse queued ahead of the walk found no regular file there.
        bool found = true;
    };
    // A file queued to the pool with the ticket of its latest queueing. A parse queued from git's
    // list ahead of the walk reads the file's size and time itself; the walk's listing, once
    // taken, names the size and time its record must have to be kept (`walked`).
    struct Queued {
        std::uint64_t ticket = 0;
        bool ahead = false;
        bool walked = false;
        std::uint64_t size = 0;
        std::int64_t mtime_ms = 0;
    };
    // Files to parse with the size and time their records take.
    struct ToParse {
        std::string key;
        std::uint64_t size = 0;
        std::int64_t mtime_ms = 0;
        // A parse queued ahead of the walk that runs alone (git gave a size over the bound of the
        // texts parsed side by side), counted in `alone_left_` until it is done.
        bool alone = false;
    };

    RootHub(fs::path root, std::optional<ExcludeMatcher> exclude, RootHubOptions options);

    void send(Message message);
    void run();
    // The first waits, after its walk, for the records `open` reads meanwhile.
    void full_scan(bool first);
    // The regular files git tracks below a root that is a work tree's top, in key order, kept by the
    // same rules as the walk's (those of the .gitignore files git tracks; the walk that follows
    // settles the rest); nothing when git is not there or fails.
    TrackedKeys tracked_keys() const;
    // Waits for the stored records, then puts the keys the map lacks in it with no record yet and
    // queues the parses of those worth one, so the pool works while the walk goes on: the large
    // files first, and the others once those parsed alone are done.
    void take_tracked(TrackedKeys keys);
    // Waits until the parses counted in `alone_left_` are done, or the hub stops.
    void wait_for_alone_parses();
    // Queues through `queue` the files of the map listed with no record, not queued and not parsed
    // ahead of the walk, those worth a parse, in key order.
    void queue_unparsed(std::unordered_map<std::string, bool>& by_extension,
                        const std::function<void(std::vector<ToParse>)>& queue);
    // Counts one of them done when it goes (nothing for a null hub).
    struct AloneDone {
        explicit AloneDone(RootHub* hub) : hub_(hub) {}
        AloneDone(const AloneDone&) = delete;
        AloneDone& operator=(const AloneDone&) = delete;
        ~AloneDone();
        RootHub* hub_;
    };
    // Lists `scope` (a key below the root, "" for the root) on `threads` threads, this one included.
    Listing walk_root(const std::string& scope, std::size_t threads) const;
    // Brings the map's part below `scope` to the listing in one step: new files enter with no
    // symbols, the keys the listing lacks go when `remove_unseen`, and the files whose size or time
    // changed are queued to the pool. False when stopped.
    bool take_listing(const std::string& scope, const Listing& listing, bool remove_unseen);
    // What a listing changes in the map: the keys that go, the files to write and those to parse.
    struct ListingChanges;
    // Under the lock: the keys of the map below `scope` the listing lacks, the files it lists with
    // another size or time, and the parses from ahead of the walk that still hold.
    ListingChanges compare_listing(const std::string& scope, const Listing& listing, bool remove_unseen);
    // The changed files parted into those written as they are and those that go to the pool.
    void part_changed(ListingChanges& changes);
    // Under the lock: the changes made in the map and queued to the store; answers the first of the
    // parses' tickets.
    std::uint64_t apply_listing(ListingChanges& changes);
    // Whether the file's symbols are worth a read: symbols on, within the size limit, a grammar
    // with outline rules.
    bool parses(const fs::path& path, std::uint64_t size) const;
    // The same by the key's name alone, whatever its size, looked up once an extension.
    bool name_parses(std::string_view key, std::unordered_map<std::string, bool>& by_extension) const;
    FileRecord index_file(const std::string& key, const fs::path& path, std::uint64_t size,
                          std::int64_t mtime_ms);
    // The record read from the file now, with the parsers of the calling thread.
    FileRecord read_record(ParserCache& parsers, const std::string& key, const fs::path& path,
                           std::uint64_t size, std::int64_t mtime_ms);
    // The same with the size and time read from the file itself (`root_fd` the root's); nothing when
    // no regular file is there or it changed while read.
    std::optional<FileRecord> read_own_record(ParserCache& parsers, int root_fd, const std::string& key);
    // The symbols of a file's text, none when it is no UTF-8 text or its grammar has no parser.
    // Taken from the parse cache when these bytes were parsed with this grammar before. A large
    // text's reader holds its parse admission, taken before the read.
    std::vector<syntax::Symbol> symbols_of(ParserCache& parsers, const fs::path& path, std::string text);
    // The pool's jobs for `files`, their tickets those after `first_ticket` in turn; `ahead` jobs
    // read each file's size and time themselves.
    std::vector<ParseFeed::Job> parse_jobs(std::vector<ToParse> files, std::uint64_t first_ticket,
                                           bool ahead);
    // The same jobs for files the listing met, those of large files first, largest first: their
    // trees are the largest the scan makes, and made at its end they would stand beside every
    // record it took.
    std::vector<ParseFeed::Job> large_first(std::vector<ToParse> files, std::uint64_t first_ticket);
    // A pool thread's answer; batches of kBatchSize files or kBatchSymbols symbols (or the last ones)
    // go to the map and the store.
    void take_parsed(Parsed parsed);
    void apply_parsed(std::vector<Parsed> batch);
    // Under lock_: ready once the scan's listing is in and nothing it queued is left.
    void settle_ready_locked();
    void apply_index_changes(std::vector<std::pair<std::string, FileRecord>> updates,
                             std::vector<std::string> removals);
    void queue_store_write_locked(std::vector<std::pair<std::string, FileRecord>> updates,
                                  std::vector<std::string> removals);
    // Writes the queued writes unless another thread is writing them (it then writes these too);
    // `wait` waits for that thread instead.
    void flush_store(bool wait);
    void forget_indexed_path(const std::string& key);
    void handle_changes(const std::vector<fs::path>& paths);
    bool excluded(std::string_view key, bool is_dir) const;

    const fs::path root_;
    const std::optional<ExcludeMatcher> exclude_;
    const RootHubOptions options_;
    // Set by `open` before `loaded_`, never changed after.
    std::unique_ptr<IndexStore> store_;

    // The store's writes wait in the map's order (queued in the step that changes the map) and are
    // written by one thread at a time, which holds write_lock_ (taken before lock_): no change of
    // the map, and so no "ready", waits for the store.
    struct StoreWrite {
        std::vector<std::pair<std::string, FileRecord>> updates;
        std::vector<std::string> removals;
    };
    std::mutex write_lock_;
    std::deque<StoreWrite> store_writes_;  // under lock_
    mutable std::mutex lock_;              // the file map, the recent list, the ready flag, the queued parses
    FileMap files_;
    std::vector<std::string> recent_;
    MapVersions versions_;
    bool ready_ = false;
    bool scan_listed_ = false;
    // The files queued to the pool; a record the worker writes itself takes the key out, so a
    // parse that comes back later is dropped.
    std::map<std::string, Queued, std::less<>> parsing_;
    // The records of parses queued ahead of the walk that came in before its listing was taken:
    // the listing keeps those whose size and time it met and drops the rest.
    std::map<std::string, FileRecord, std::less<>> ahead_parsed_;
    std::uint64_t tickets_ = 0;
    // Parses queued and not yet in the map.
    std::size_t unapplied_ = 0;

    // What the pool threads brought in and did not apply yet; taken inside lock_ or alone, and the
    // pool's own lock only inside it.
    std::mutex parsed_lock_;
    std::vector<Parsed> parsed_;
    std::size_t parsed_symbols_ = 0;
    std::size_t jobs_left_ = 0;

    mutable std::mutex refresh_lock_;
    Clock::time_point last_refresh_;

    // The parses queued ahead of the walk that run alone and are not done yet.
    std::mutex alone_lock_;
    std::condition_variable alone_done_;
    std::size_t alone_left_ = 0;

    std::mutex queue_lock_;
    std::condition_variable queued_;
    std::deque<Message> queue_;
    bool loaded_ = false;  // the store's records are in the map
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> files_read_{0};
    std::unique_ptr<ParserCache> parsers_;
    std::shared_ptr<ParseCache> parse_cache_;
    std::unique_ptr<ParseFeed> feed_;
    std::thread worker_;
};

using TrackedExcluded = std::function<bool(const std::string& key, bool is_dir)>;
// What `tracked_listing` answers: the keys as views of the text git's list was read into.
struct TrackedKeys {
    std::vector<std::string_view> keys;
    // Each key's size in git's index file, where it was read (empty where git listed the keys).
    std::vector<std::uint32_t> sizes;
    std::shared_ptr<const void> text;
};
// As `tracked_files`, no key copied out of the list.
TrackedKeys tracked_listing(const fs::path& root, const ExcludeMatcher& excluded, std::size_t limit,
                            const std::atomic<bool>& stop);
// The regular files git tracks below `root` when it is a work tree's top, in key order, at most
// `limit`: no links or submodules, none whose name is not UTF-8, none `excluded` or ignored by the
// exclude file and the .gitignore files git tracks (an untracked .gitignore is the walk's to read),
// none in a folder either leaves out. Empty when git is not there, fails or lists too much.
std::vector<std::string> tracked_files(const fs::path& root, const TrackedExcluded& excluded,
                                       std::size_t limit, const std::atomic<bool>& stop);

// The hub's opener for real root indexes.
Result<std::shared_ptr<RootIndex>> open_root_hub(const fs::path& data_folder, const fs::path& root,
                                                 const std::optional<ExcludeMatcher>& exclude);

}  // namespace tarnwick::editor::index
