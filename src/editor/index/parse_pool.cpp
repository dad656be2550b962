#include "editor/index/parse_pool.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "core/digest.h"
#include "core/error_log.h"
#include "core/runtime.h"
#include "platform/thread_priority.h"

namespace tarnwick::editor::index {

TSParser* ParserCache::of(const TSLanguage* language) {
    auto it = by_language_.find(language);
    if (it == by_language_.end()) it = by_language_.emplace(language, syntax::parser_for(language)).first;
    return it->second ? it->second->get() : nullptr;
}

ParseFeed::~ParseFeed() { close(); }

void ParseFeed::add(std::vector<Job> jobs) {
    if (jobs.empty()) return;
    {
        std::lock_guard held(pool_->lock_);
        if (closed_) return;
        for (auto& job : jobs) jobs_.push_back(std::move(job));
        pool_->start_locked();
    }
    pool_->more_.notify_all();
}

void ParseFeed::close() {
    std::unique_lock held(pool_->lock_);
    if (!closed_) {
        closed_ = true;
        jobs_.clear();
        pool_->feeds_.erase(order_);
    }
    pool_->idle_.wait(held, [&] { return running_ == 0; });
}

std::shared_ptr<ParsePool> ParsePool::make(std::size_t threads) {
    return std::shared_ptr<ParsePool>(new ParsePool(std::max<std::size_t>(threads, 1)));
}

ParsePool::~ParsePool() {
    {
        std::lock_guard held(lock_);
        stop_ = true;
    }
    more_.notify_all();
    for (auto& worker : workers_) worker.join();
}

std::unique_ptr<ParseFeed> ParsePool::feed() {
    std::lock_guard held(lock_);
    std::unique_ptr<ParseFeed> made(new ParseFeed(shared_from_this(), next_order_++));
    feeds_.emplace(made->order_, made.get());
    return made;
}

void ParsePool::start_locked() {
    // A machine that refuses a thread parses on those it gave; one that gives none leaves the
    // jobs queued, and the next batch tries again.
    while (workers_.size() < size_) {
        try {
            workers_.emplace_back([this] {
                ::pthread_setname_np(::pthread_self(), "editor-index");
                // Parsing every file is the largest share of a scan and nobody waits on one parse:
                // it takes the cores the walk, the listing and the searches leave.
                (void)platform::lower_thread_priority(kParseNiceSteps);
                run();
            });
        } catch (const std::system_error& e) {
            app::log_error(std::string("[index] a parsing thread could not be started: ") + e.what());
            return;
        }
    }
}

ParseFeed* ParsePool::next_feed() {
    for (auto it = feeds_.rbegin(); it != feeds_.rend(); ++it)
        if (!it->second->jobs_.empty()) return it->second;
    return nullptr;
}

void ParsePool::run() {
    ParserCache parsers;
    std::unique_lock held(lock_);
    for (;;) {
        ParseFeed* feed = nullptr;
        more_.wait(held, [&] { return stop_ || (feed = next_feed()) != nullptr; });
        if (stop_) return;
        auto job = std::move(feed->jobs_.front());
        feed->jobs_.pop_front();
        ++feed->running_;
        held.unlock();
        try {
            job(parsers);
        } catch (const std::exception& e) {
            app::log_error(std::string("[index] a file could not be parsed: ") + e.what());
        }
        held.lock();
        // The feed stays until its running jobs are done: `close` waits for that under this lock.
        if (--feed->running_ == 0 && feed->closed_) idle_.notify_all();
    }
}

namespace {

// What an entry costs beyond its record: the list node, the table's node and bucket.
constexpr std::size_t kKeptEntryBytes = 160;

}  // namespace

ParseCache::Key ParseCache::key_of(const void* grammar, std::string_view text) {
    app::Sha256 hasher;
    hasher.update(text);
    return {grammar, text.size(), hasher.finish()};
}

std::shared_ptr<ParseCache> ParseCache::make(std::size_t byte_limit) {
    return std::shared_ptr<ParseCache>(new ParseCache(byte_limit));
}

std::size_t ParseCache::KeyHash::operator()(const Key& key) const {
    // The digest is spread evenly already.
    std::size_t hash;
    std::memcpy(&hash, key.digest.data(), sizeof hash);
    return hash ^ std::hash<const void*>{}(key.grammar);
}

std::optional<std::vector<syntax::Symbol>> ParseCache::find(const Key& key) {
    std::lock_guard held(lock_);
    const auto it = by_key_.find(key);
    if (it == by_key_.end()) {
        ++misses_;
        return std::nullopt;
    }
    ++hits_;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->symbols.unpack();
}

void ParseCache::put(const Key& key, const std::vector<syntax::Symbol>& symbols) {
    PackedSymbols packed(symbols);
    const std::size_t cost = packed.byte_size() + kKeptEntryBytes;
    if (cost > limit_) return;
    std::lock_guard held(lock_);
    if (const auto it = by_key_.find(key); it != by_key_.end()) {
        // Two threads parsed the same bytes at once: both got the same symbols.
        order_.splice(order_.begin(), order_, it->second);
        return;
    }
    while (!order_.empty() && bytes_ + cost > limit_) {
        bytes_ -= order_.back().bytes;
        by_key_.erase(order_.back().key);
        order_.pop_back();
    }
    order_.push_front({key, std::move(packed), cost});
    by_key_.emplace(key, order_.begin());
    bytes_ += cost;
}

std::size_t ParseCache::bytes() const {
    std::lock_guard held(lock_);
    return bytes_;
}

std::size_t ParseCache::entries() const {
    std::lock_guard held(lock_);
    return order_.size();
}

ParseAdmission::Admitted::~Admitted() {
    if (!gate_) return;
    {
        std::lock_guard held(gate_->lock_);
        gate_->running_ -= bytes_;
    }
    gate_->changed_.notify_all();
}

ParseAdmission::Admitted ParseAdmission::admit(std::size_t bytes) {
    std::unique_lock held(lock_);
    const auto turn = next_turn_++;
    changed_.wait(held, [&] { return serving_ == turn && (running_ == 0 || running_ + bytes <= bound_); });
    ++serving_;
    running_ += bytes;
    held.unlock();
    // The next in turn may fit beside this one.
    changed_.notify_all();
    return Admitted(this, bytes);
}

std::size_t ParseAdmission::bytes_running() const {
    std::lock_guard held(lock_);
    return running_;
}

std::size_t ParseAdmission::waiting() const {
    std::lock_guard held(lock_);
    return static_cast<std::size_t>(next_turn_ - serving_);
}

ParseAdmission& parse_admission() {
    // Never destroyed: a pool thread may still parse while the process's statics go.
    static auto* gate = new ParseAdmission(kParseBytesAtOnce);
    return *gate;
}

std::shared_ptr<ParseCache> shared_parse_cache() {
    static const std::shared_ptr<ParseCache> cache = ParseCache::make(kParseCacheBytes);
    return cache;
}

std::size_t parse_threads() { return std::clamp<std::size_t>(app::usable_cores(), 1, 8); }

std::shared_ptr<ParsePool> shared_parse_pool() {
    static const std::shared_ptr<ParsePool> pool = ParsePool::make(parse_threads());
    return pool;
}

}  // namespace tarnwick::editor::index
