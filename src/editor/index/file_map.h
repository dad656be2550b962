// The file map of a root: its keys in key order, each with its file's size, time and symbols, in one
// sorted array rather than a node a file. The keys' text lies in blocks that are only appended to and
// never move, so a reader may keep views of the keys with the blocks they lie in after the map's lock
// is let go; a key removed leaves its bytes until the blocks are packed again. A file's symbols are
// packed in one allocation shared by equal records, none for a file without any.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/index/store.h"

namespace tarnwick::editor::index {

// Symbols packed in one allocation: a count of its holders, the byte length and the symbols' count,
// each one's kind, range and the lengths of its name and container, then the names. Equal records
// share one allocation, whichever roots hold them (worktrees of one repository hold mostly the same
// files); it is never written once packed.
class PackedSymbols {
public:
    PackedSymbols() = default;
    explicit PackedSymbols(const std::vector<syntax::Symbol>& symbols);
    PackedSymbols(const PackedSymbols& other);
    PackedSymbols& operator=(const PackedSymbols& other);
    PackedSymbols(PackedSymbols&& other) noexcept : bytes_(std::exchange(other.bytes_, nullptr)) {}
    PackedSymbols& operator=(PackedSymbols&& other) noexcept;
    ~PackedSymbols() { release(); }

    bool empty() const { return !bytes_; }
    std::vector<syntax::Symbol> unpack() const;
    // Whether they are `symbols`, without unpacking them.
    bool same(const PackedSymbols& other) const;
    // The allocation's length, 0 when empty.
    std::size_t byte_size() const;
    // Whether both are the one allocation.
    bool shares(const PackedSymbols& other) const { return bytes_ == other.bytes_; }

private:
    void release();
    std::uint8_t* bytes_ = nullptr;
};

// The keys of a map as a reader copies them: views in key order and the blocks that hold them.
struct KeyViews {
    std::vector<std::string_view> keys;
    std::vector<std::shared_ptr<const char[]>> blocks;
};

class FileMap {
public:
    struct Entry {
        const char* key = nullptr;  // its text, after its length
        std::uint64_t size = 0;
        std::int64_t mtime_ms = 0;
        PackedSymbols symbols;

        std::string_view key_view() const;
        FileRecord record() const;
        bool same(const FileRecord& record) const;
        void assign(const FileRecord& record);
    };
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const Entry& at(std::size_t i) const { return entries_[i]; }
    Entry& at(std::size_t i) { return entries_[i]; }
    std::string_view key(std::size_t i) const { return entries_[i].key_view(); }

    // The place of the first key not below `key`.
    std::size_t lower_bound(std::string_view key) const;
    // The place of the key, or npos.
    std::size_t find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != npos; }

    // Adds or replaces one key's record; true when the key is new.
    bool insert_or_assign(std::string_view key, const FileRecord& record);
    // True when the key was there.
    bool erase(std::string_view key);
    // The keys at the places given (ascending, each once) go in one pass.
    void erase_at(std::span<const std::size_t> places);

    // Brings `count` keys in key order, each once, in one pass: `key_at(i)` names the i-th and
    // `update(entry, made)` is called on its entry (made when the key was missing). Answers how many
    // were new.
    template <class KeyAt, class Update>
    std::size_t merge(std::size_t count, KeyAt key_at, Update update);

    std::map<std::string, FileRecord> records() const;
    KeyViews key_views() const;

    // Adds a record after every key there (as rows read in key order come); a key out of order goes
    // in its place.
    void append(std::string_view key, const FileRecord& record);

private:
    const char* add_key(std::string_view key);
    void dropped_key(std::string_view key);
    // The keys moved into new blocks when most of the text is of keys gone.
    void pack_when_sparse();

    std::vector<Entry> entries_;
    std::vector<std::shared_ptr<char[]>> blocks_;
    std::size_t block_used_ = 0, block_size_ = 0;
    std::size_t live_bytes_ = 0, dead_bytes_ = 0;
};

template <class KeyAt, class Update>
std::size_t FileMap::merge(std::size_t count, KeyAt key_at, Update update) {
    if (count == 0) return 0;
    // A few keys are placed one by one; more, by one merge of both lists into a new array (each
    // placing moves the array's tail).
    if (count <= 16) {
        std::size_t made = 0;
        std::size_t from = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view key = key_at(i);
            auto it =
                std::lower_bound(entries_.begin() + static_cast<std::ptrdiff_t>(from), entries_.end(), key,
                                 [](const Entry& e, std::string_view k) { return e.key_view() < k; });
            const bool missing = it == entries_.end() || it->key_view() != key;
            if (missing) {
                Entry entry;
                entry.key = add_key(key);
                it = entries_.insert(it, std::move(entry));
                ++made;
            }
            update(*it, missing);
            from = static_cast<std::size_t>(it - entries_.begin()) + 1;
        }
        return made;
    }
    std::vector<Entry> merged;
    std::size_t made = 0;
    {
        std::size_t at = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view key = key_at(i);
            for (; at < entries_.size() && entries_[at].key_view() < key; ++at) {
            }
            if (at == entries_.size() || entries_[at].key_view() != key)
                ++made;
            else
                ++at;
        }
    }
    merged.reserve(entries_.size() + made);
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view key = key_at(i);
        for (; at < entries_.size() && entries_[at].key_view() < key; ++at)
            merged.push_back(std::move(entries_[at]));
        if (at < entries_.size() && entries_[at].key_view() == key) {
            merged.push_back(std::move(entries_[at++]));
            update(merged.back(), false);
        } else {
            Entry entry;
            entry.key = add_key(key);
            merged.push_back(std::move(entry));
            update(merged.back(), true);
        }
    }
    for (; at < entries_.size(); ++at) merged.push_back(std::move(entries_[at]));
    entries_ = std::move(merged);
    return made;
}

}  // namespace tarnwick::editor::index
