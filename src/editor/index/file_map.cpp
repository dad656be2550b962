/*
 * Keeps a root's files in a sorted array that is searched by bisection, with key text and symbols
 * stored outside the entries. New keys are copied into the current block by add_key; removals
 * close the gaps in the array, move the key's bytes from the live count to the dead one and may
 * trigger packing. Symbols are written to one byte record, which is then looked up in a
 * process-wide set so that equal records share an allocation. That set and the holder counts are
 * synchronised here, but FileMap takes no lock of its own.
 */
#include "editor/index/file_map.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_set>

namespace tarnwick::editor::index {

namespace {

// A block of key text holds this much at least; a longer key gets a block of its own size.
constexpr std::size_t kBlockBytes = 64 * 1024;
// The blocks are packed again once the keys gone hold more than the keys there, and this much.
constexpr std::size_t kSparseBytes = 256 * 1024;

// Three 32-bit numbers: the holder count at 0, the record's whole length at 4 and the symbol count
// at 8.
constexpr std::size_t kHeaderBytes = 12;
// The holders' count goes before what is compared and hashed.
constexpr std::size_t kCountBytes = 4;
// One byte each for kind and container flag, then six 32-bit numbers: four for the range and two
// for the text lengths, so 2 + 24. The constructor and unpack must keep to this same order and
// width.
constexpr std::size_t kSymbolBytes = 26;

// Copies bytes rather than storing through a typed pointer, since the two single-byte fields leave
// the numbers after them unaligned.
template <class T>
void put(std::uint8_t*& at, T value) {
    std::memcpy(at, &value, sizeof value);
    at += sizeof value;
}

template <class T>
T take(const std::uint8_t*& at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

std::uint32_t length_of(std::string_view text) { return static_cast<std::uint32_t>(text.size()); }

std::size_t packed_length(const std::uint8_t* bytes) {
    std::uint32_t length;
    std::memcpy(&length, bytes + kCountBytes, sizeof length);
    return length;
}

// Starts at the length field, past the holder count, so two records compare equal however many
// holders they have. One symbol named "run" without a container packs to 12 + 26 + 3 = 41 bytes,
// of which 37 are compared.
std::string_view packed_text(const std::uint8_t* bytes) {
    return {reinterpret_cast<const char*>(bytes) + kCountBytes, packed_length(bytes) - kCountBytes};
}

// The count must stay at the front of the allocation, where it is aligned for atomic access.
std::atomic_ref<std::uint32_t> holders(std::uint8_t* bytes) {
    return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(bytes));
}

// Every packed record held anywhere, by its bytes. A holder count goes from 1 to 0 only under the
// lock, in the same step as its record leaves the set, so a record found there is still held.
struct Shared {
    // Hashes the content, not the pointer, so nothing but the count may change while a record is
    // in the set.
    struct Hash {
        std::size_t operator()(const std::uint8_t* bytes) const {
            return std::hash<std::string_view>{}(packed_text(bytes));
        }
    };
    struct Equal {
        bool operator()(const std::uint8_t* a, const std::uint8_t* b) const {
            return packed_text(a) == packed_text(b);
        }
    };
    std::mutex lock;
    std::unordered_set<std::uint8_t*, Hash, Equal> records;
};

Shared& shared_records() {
    // Never destroyed: records may go after the statics do.
    static Shared* const shared = new Shared;
    return *shared;
}

}  // namespace

PackedSymbols::PackedSymbols(const std::vector<syntax::Symbol>& symbols) {
    // No symbols means a null pointer, which the other methods test for, and no entry in the
    // shared set.
    if (symbols.empty()) return;
    std::size_t bytes = kHeaderBytes;
    for (const auto& symbol : symbols)
        bytes += kSymbolBytes + symbol.name.size() + (symbol.container ? symbol.container->size() : 0);
    // The memory starts uninitialised and is later hashed and compared whole, so the size summed
    // above must match exactly what is written below.
    auto made = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
    std::uint8_t* at = made.get();
    put(at, std::uint32_t{1});
    put(at, static_cast<std::uint32_t>(bytes));
    put(at, static_cast<std::uint32_t>(symbols.size()));
    for (const auto& symbol : symbols) {
        put(at, static_cast<std::uint8_t>(symbol.kind));
        // Tells an empty container name from none at all, as both have length 0.
        put(at, static_cast<std::uint8_t>(symbol.container ? 1 : 0));
        put(at, symbol.range.start.line);
        put(at, symbol.range.start.col);
        put(at, symbol.range.end.line);
        put(at, symbol.range.end.col);
        put(at, length_of(symbol.name));
        put(at, symbol.container ? length_of(*symbol.container) : std::uint32_t{0});
    }
    for (const auto& symbol : symbols) {
        std::memcpy(at, symbol.name.data(), symbol.name.size());
        at += symbol.name.size();
        if (symbol.container) {
            std::memcpy(at, symbol.container->data(), symbol.container->size());
            at += symbol.container->size();
        }
    }
    auto& shared = shared_records();
    // Taken only after packing, so other threads wait for the lookup and not for the copying.
    std::lock_guard held(shared.lock);
    // The holder is added under the same lock that a last release needs, so the record cannot be
    // freed between being found and being counted. The fresh copy is freed on return.
    if (const auto it = shared.records.find(made.get()); it != shared.records.end()) {
        holders(*it).fetch_add(1, std::memory_order_relaxed);
        bytes_ = *it;
        return;
    }
    bytes_ = made.release();
    shared.records.insert(bytes_);
}

// Needs no lock: the other object is itself a holder, so the count is at least 1 and cannot reach
// 0 during the copy.
PackedSymbols::PackedSymbols(const PackedSymbols& other) : bytes_(other.bytes_) {
    if (bytes_) holders(bytes_).fetch_add(1, std::memory_order_relaxed);
}

PackedSymbols& PackedSymbols::operator=(const PackedSymbols& other) {
    if (this != &other) {
        PackedSymbols copy(other);
        *this = std::move(copy);
    }
    return *this;
}

PackedSymbols& PackedSymbols::operator=(PackedSymbols&& other) noexcept {
    // Without this check a self-move would release the record it is meant to keep.
    if (this != &other) {
        release();
        bytes_ = std::exchange(other.bytes_, nullptr);
    }
    return *this;
}

void PackedSymbols::release() {
    if (!bytes_) return;
    auto* const bytes = std::exchange(bytes_, nullptr);
    auto count = holders(bytes);
    // Another holder stays: no lock.
    for (auto now = count.load(std::memory_order_relaxed); now > 1;)
        if (count.compare_exchange_weak(now, now - 1, std::memory_order_acq_rel)) return;
    auto& shared = shared_records();
    std::lock_guard held(shared.lock);
    // Between the loop and the lock, a constructor may have found this record and raised the count
    // from 1 to 2. The subtraction then returns 2 and the record stays for the new holder.
    if (count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Erased before the delete, because the set reads the record's bytes to find it.
    shared.records.erase(bytes);
    delete[] bytes;
}

std::size_t PackedSymbols::byte_size() const { return bytes_ ? packed_length(bytes_) : 0; }

std::vector<syntax::Symbol> PackedSymbols::unpack() const {
    std::vector<syntax::Symbol> out;
    if (!bytes_) return out;
    const std::uint8_t* at = bytes_ + kCountBytes + 4;
    const auto count = take<std::uint32_t>(at);
    out.resize(count);
    // The texts begin only after the last fixed part, so the lengths are kept for the second pass.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lengths(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto& symbol = out[i];
        symbol.kind = static_cast<syntax::SymbolKind>(take<std::uint8_t>(at));
        const bool contained = take<std::uint8_t>(at) != 0;
        symbol.range.start.line = take<std::uint32_t>(at);
        symbol.range.start.col = take<std::uint32_t>(at);
        symbol.range.end.line = take<std::uint32_t>(at);
        symbol.range.end.col = take<std::uint32_t>(at);
        lengths[i].first = take<std::uint32_t>(at);
        lengths[i].second = take<std::uint32_t>(at);
        // Makes the container present even when its name is empty; the second pass fills in only
        // those made here.
        if (contained) symbol.container.emplace();
    }
    const char* text = reinterpret_cast<const char*>(at);
    for (std::uint32_t i = 0; i < count; ++i) {
        out[i].name.assign(text, lengths[i].first);
        text += lengths[i].first;
        if (out[i].container) out[i].container->assign(text, lengths[i].second);
        text += lengths[i].second;
    }
    return out;
}

bool PackedSymbols::same(const PackedSymbols& other) const {
    // Also covers two empty ones, both null. When just one is null the next line answers false
    // before any bytes are read.
    if (bytes_ == other.bytes_) return true;
    return bytes_ && other.bytes_ && packed_text(bytes_) == packed_text(other.bytes_);
}

// The length lies in the four bytes before the text, at any alignment, hence the copy. The entry's
// key must already have come from add_key.
std::string_view FileMap::Entry::key_view() const {
    std::uint32_t length;
    std::memcpy(&length, key - sizeof length, sizeof length);
    return {key, length};
}

FileRecord FileMap::Entry::record() const { return {size, mtime_ms, symbols.unpack()}; }

bool FileMap::Entry::same(const FileRecord& record) const {
    // Size and time are compared first, so the record's symbols are packed for comparison only
    // when both match.
    return size == record.size && mtime_ms == record.mtime_ms && symbols.same(PackedSymbols(record.symbols));
}

void FileMap::Entry::assign(const FileRecord& record) {
    size = record.size;
    mtime_ms = record.mtime_ms;
    symbols = PackedSymbols(record.symbols);
}

std::size_t FileMap::lower_bound(std::string_view key) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                     [](const Entry& e, std::string_view k) { return e.key_view() < k; });
    return static_cast<std::size_t>(it - entries_.begin());
}

std::size_t FileMap::find(std::string_view key) const {
    const auto at = lower_bound(key);
    // With keys a and c, looking for b lands on place 1, where the key differs, so the answer is
    // npos; looking for d lands past the end.
    return at < entries_.size() && entries_[at].key_view() == key ? at : npos;
}

bool FileMap::insert_or_assign(std::string_view key, const FileRecord& record) {
    bool made = false;
    merge(
        1, [&](std::size_t) { return key; },
        [&](Entry& entry, bool missing) {
            made = missing;
            entry.assign(record);
        });
    return made;
}

bool FileMap::erase(std::string_view key) {
    const auto at = find(key);
    if (at == npos) return false;
    const std::size_t places[] = {at};
    erase_at(places);
    return true;
}

void FileMap::erase_at(std::span<const std::size_t> places) {
    if (places.empty()) return;
    // Entries kept slide down over the gaps. With five entries and places 1 and 3, entry 2 moves
    // to place 1 and entry 4 to place 2, and the array is cut to three. Places out of order or
    // repeated would break this.
    std::size_t kept = places.front();
    for (std::size_t p = 0; p < places.size(); ++p) {
        dropped_key(entries_[places[p]].key_view());
        const std::size_t end = p + 1 < places.size() ? places[p + 1] : entries_.size();
        for (std::size_t i = places[p] + 1; i < end; ++i) entries_[kept++] = std::move(entries_[i]);
    }
    entries_.resize(kept);
    // Runs after the cut, so that only the remaining entries' keys are copied.
    pack_when_sparse();
}

std::map<std::string, FileRecord> FileMap::records() const {
    std::map<std::string, FileRecord> out;
    for (const auto& entry : entries_) out.emplace_hint(out.end(), entry.key_view(), entry.record());
    return out;
}

KeyViews FileMap::key_views() const {
    KeyViews out;
    out.keys.reserve(entries_.size());
    for (const auto& entry : entries_) out.keys.push_back(entry.key_view());
    out.blocks.assign(blocks_.begin(), blocks_.end());
    return out;
}

void FileMap::append(std::string_view key, const FileRecord& record) {
    // The comparison is strict, so a key equal to the last one replaces its record instead of
    // adding a duplicate.
    if (!entries_.empty() && !(entries_.back().key_view() < key)) {
        insert_or_assign(key, record);
        return;
    }
    Entry entry;
    entry.key = add_key(key);
    entry.assign(record);
    entries_.push_back(std::move(entry));
}

const char* FileMap::add_key(std::string_view key) {
    const std::size_t need = sizeof(std::uint32_t) + key.size();
    // A key never spans two blocks. With 65,530 of 65,536 bytes used, a 10-byte key needs 14, so a
    // new block is opened and the last 6 bytes stay unused, counted neither as live nor as dead.
    if (blocks_.empty() || block_used_ + need > block_size_) {
        block_size_ = std::max(kBlockBytes, need);
        blocks_.push_back(std::make_shared_for_overwrite<char[]>(block_size_));
        block_used_ = 0;
    }
    char* at = blocks_.back().get() + block_used_;
    const auto length = length_of(key);
    std::memcpy(at, &length, sizeof length);
    std::memcpy(at + sizeof length, key.data(), key.size());
    block_used_ += need;
    live_bytes_ += need;
    return at + sizeof length;
}

void FileMap::dropped_key(std::string_view key) {
    // Must be the same sum as in add_key, since packing sizes its block from the live count.
    const std::size_t bytes = sizeof(std::uint32_t) + key.size();
    live_bytes_ -= bytes;
    dead_bytes_ += bytes;
}

void FileMap::pack_when_sparse() {
    // With 100 KiB live and 300 KiB dead the keys are packed; with 400 KiB live, or with only 200
    // KiB dead, they stay.
    if (dead_bytes_ <= live_bytes_ || dead_bytes_ < kSparseBytes) return;
    // Readers that copied views keep the old blocks alive until they let them go.
    auto old = std::move(blocks_);
    blocks_.clear();
    block_used_ = 0;
    // Exactly the room the remaining keys need, so they all fit in one block; the next new key
    // opens another.
    block_size_ = live_bytes_;
    // Reset because add_key counts each key again as it is moved.
    live_bytes_ = dead_bytes_ = 0;
    if (block_size_ > 0) blocks_.push_back(std::make_shared_for_overwrite<char[]>(block_size_));
    // Each view still points into the old blocks, which the local vector keeps alive until this
    // loop is done.
    for (auto& entry : entries_) entry.key = add_key(entry.key_view());
}

}  // namespace tarnwick::editor::index
