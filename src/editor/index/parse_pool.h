// The threads that read and parse indexed files for their symbols, shared by every root hub. A root
// lists its files first and hands their parsing here, so a file is findable before it is parsed and
// the parsing runs on every core. Each root feeds the pool through its own feed; the newest-opened
// root's work is taken first, and a feed that is closed drops what it still holds and waits for its
// running jobs, so a root closed mid-scan stops promptly.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "editor/index/file_map.h"
#include "syntax/runtime.h"

namespace tarnwick::editor::index {

// One parser per language, kept from file to file by the thread that owns it.
class ParserCache {
public:
    TSParser* of(const TSLanguage* language);

private:
    std::map<const TSLanguage*, std::optional<syntax::Parser>> by_language_;
};

class ParsePool;

// A root's queue of jobs in the pool. Made by `ParsePool::feed`; closed by `close` (or when it goes).
class ParseFeed {
public:
    using Job = std::function<void(ParserCache&)>;
    ~ParseFeed();
    ParseFeed(const ParseFeed&) = delete;
    ParseFeed& operator=(const ParseFeed&) = delete;

    // Queues the jobs in order; dropped once closed.
    void add(std::vector<Job> jobs);
    // Drops the queued jobs and waits for those running. Later jobs are dropped.
    void close();

private:
    friend class ParsePool;
    ParseFeed(std::shared_ptr<ParsePool> pool, std::uint64_t order) : pool_(std::move(pool)), order_(order) {}

    std::shared_ptr<ParsePool> pool_;
    const std::uint64_t order_;
    // Guarded by the pool's lock.
    std::deque<Job> jobs_;
    std::size_t running_ = 0;
    bool closed_ = false;
};

// How far the pool's threads run behind the program's others (their nice value raised by this
// much, to 19 at most): below the scan's walk, which lowers itself less.
inline constexpr int kParseNiceSteps = 19;

class ParsePool : public std::enable_shared_from_this<ParsePool> {
public:
    // The pool over `threads` threads (at least one), started when the first job arrives.
    static std::shared_ptr<ParsePool> make(std::size_t threads);
    ~ParsePool();
    ParsePool(const ParsePool&) = delete;
    ParsePool& operator=(const ParsePool&) = delete;

    // A new feed, ahead of every feed made before it.
    std::unique_ptr<ParseFeed> feed();
    std::size_t threads() const { return size_; }

private:
    friend class ParseFeed;
    explicit ParsePool(std::size_t threads) : size_(threads) {}
    void run();
    // Under the lock: the newest feed with a queued job, or null.
    ParseFeed* next_feed();
    void start_locked();

    const std::size_t size_;
    std::mutex lock_;
    std::condition_variable more_, idle_;
    // The open feeds by their order, newest last.
    std::map<std::uint64_t, ParseFeed*> feeds_;
    std::uint64_t next_order_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

// The symbols parsed of a file's exact bytes, by grammar, for every root of the program: worktrees
// of one repository opened one after another hold mostly the same files, and those are parsed once.
// Bounded by bytes; past the bound the least recently used go. Safe from any thread.
class ParseCache {
public:
    struct Key {
        const void* grammar = nullptr;
        std::uint64_t length = 0;
        std::array<std::uint8_t, 32> digest{};  // SHA-256 of the bytes
        bool operator==(const Key&) const = default;
    };
    static Key key_of(const void* grammar, std::string_view text);

    static std::shared_ptr<ParseCache> make(std::size_t byte_limit);
    ParseCache(const ParseCache&) = delete;
    ParseCache& operator=(const ParseCache&) = delete;

    // The symbols kept for the key (counted as a hit), or nothing (counted as a miss).
    std::optional<std::vector<syntax::Symbol>> find(const Key& key);
    // Keeps the symbols under the key as the most recent; one larger than the whole bound is not
    // kept.
    void put(const Key& key, const std::vector<syntax::Symbol>& symbols);

    std::uint64_t hits() const { return hits_.load(); }
    std::uint64_t misses() const { return misses_.load(); }
    // The bytes charged for what is kept: each record's and a fixed cost an entry.
    std::size_t bytes() const;
    std::size_t entries() const;
    std::size_t byte_limit() const { return limit_; }

private:
    explicit ParseCache(std::size_t byte_limit) : limit_(byte_limit) {}
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    struct Kept {
        Key key;
        PackedSymbols symbols;
        std::size_t bytes = 0;
    };

    const std::size_t limit_;
    mutable std::mutex lock_;
    // Most recent first.
    std::list<Kept> order_;
    std::unordered_map<Key, std::list<Kept>::iterator, KeyHash> by_key_;
    std::size_t bytes_ = 0;
    std::atomic<std::uint64_t> hits_{0}, misses_{0};
};

// What the parses of large files running at once may hold: a tree takes 6 to 30 times its text, so
// eight threads on large files at once held several hundred MB for a moment, most of it resident
// until the next trim. Each parse is admitted by its text's bytes in the order it asked: it waits
// until those running leave room in the bound, and one larger than the whole bound runs alone. Safe
// from any thread.
class ParseAdmission {
public:
    explicit ParseAdmission(std::size_t byte_bound) : bound_(byte_bound) {}
    ParseAdmission(const ParseAdmission&) = delete;
    ParseAdmission& operator=(const ParseAdmission&) = delete;

    // Held while the parse and its tree live; gives its bytes back when it goes.
    class Admitted {
    public:
        Admitted(Admitted&& other) noexcept
            : gate_(std::exchange(other.gate_, nullptr)), bytes_(other.bytes_) {}
        Admitted& operator=(Admitted&&) = delete;
        ~Admitted();

    private:
        friend class ParseAdmission;
        Admitted(ParseAdmission* gate, std::size_t bytes) : gate_(gate), bytes_(bytes) {}
        ParseAdmission* gate_;
        std::size_t bytes_;
    };

    // Waits for this text's turn and room.
    Admitted admit(std::size_t bytes);
    std::size_t bytes_running() const;
    // Parses waiting for their turn or room.
    std::size_t waiting() const;
    std::size_t byte_bound() const { return bound_; }

private:
    const std::size_t bound_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::size_t running_ = 0;
    std::uint64_t next_turn_ = 0;
    std::uint64_t serving_ = 0;
};

// The text of large files the program's parses for the index hold at once. A tree takes about 25
// times a bundle's text and 40 to 70 times a minified one's: under 1 MB, two or three minified
// files of 300-470 KB side by side held 45-55 MB, more than a 2 MB bundle's tree alone (50 MB),
// and set the build's peak. Under half a MB, those side by side stay below the largest tree.
inline constexpr std::size_t kParseBytesAtOnce = 512 * 1024;
// The program's one admission of index parses.
ParseAdmission& parse_admission();

// The program's one parse cache's bound.
inline constexpr std::size_t kParseCacheBytes = 32 * 1024 * 1024;
// The program's one parse cache, made on first use.
std::shared_ptr<ParseCache> shared_parse_cache();

// Threads of the shared pool: the machine's cores, capped.
std::size_t parse_threads();
// The application's one pool, made on first use.
std::shared_ptr<ParsePool> shared_parse_pool();

}  // namespace tarnwick::editor::index
