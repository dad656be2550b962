// The memory of one large parse apart from the heap. While a thread holds a ParseArena, tree-sitter's
// allocations on that thread are handed out in order from one mapping of the arena's own, and the
// whole mapping goes back to the system when the arena goes. A bundle's tree is half a million blocks
// of 80 to 120 bytes: in the heap each carries a header and its rounding to 16 bytes (a tenth of the
// tree), and the blocks freed with the tree stay resident among those allocated beside them until a
// trim. Every other thread, and this one before and after, allocates from the heap as before.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick::editor::index {

class ParseArena {
public:
    // Room for `bytes` (rounded up to pages); past it, or where no mapping can be made, the
    // allocations go to the heap. A thread that already holds an arena keeps that one: this one
    // takes nothing.
    explicit ParseArena(std::size_t bytes);
    // Whatever tree-sitter made in the arena must be gone by then (its trees and parsers deleted on
    // this thread): the mapping is unmapped. Blocks still counted live leave it mapped, logged.
    ~ParseArena();
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;

    // Whether this arena takes the thread's allocations.
    bool active() const { return active_; }
    // The bytes handed out so far (freed blocks are not taken back before the arena goes).
    std::size_t used() const { return static_cast<std::size_t>(top_ - base_); }
    std::size_t room() const { return static_cast<std::size_t>(end_ - base_); }
    // Blocks handed out and not freed yet.
    std::size_t live_blocks() const { return static_cast<std::size_t>(made_ - freed_); }
    // Allocations sent to the heap because the room was used up.
    std::size_t overflowed() const { return overflowed_; }

    bool owns(const void* block) const {
        const auto* at = static_cast<const std::uint8_t*>(block);
        return at >= base_ && at < end_;
    }
    // A block of `bytes`, or null when the room is used up.
    void* take(std::size_t bytes);
    // `block` (this arena's) grown or shrunk to `bytes`, in place when it is the last one handed out;
    // null when the room is used up (the block is left as it was).
    void* resize(void* block, std::size_t bytes);
    void release(void* block);
    // The bytes from `block` (this arena's) to the top. A block's own length is not kept: a moved
    // block copies its new length, or this much when less, and reads nothing outside the arena.
    std::size_t bytes_after(const void* block) const {
        return static_cast<std::size_t>(top_ - static_cast<const std::uint8_t*>(block));
    }
    void note_overflow() { ++overflowed_; }

private:
    std::uint8_t* base_ = nullptr;
    std::uint8_t* end_ = nullptr;
    std::uint8_t* top_ = nullptr;
    // The last block handed out, which alone can change its size in place.
    std::uint8_t* last_ = nullptr;
    std::uint64_t made_ = 0, freed_ = 0;
    std::size_t overflowed_ = 0;
    bool active_ = false;
};

// The room a parse of `text_bytes` is given: a minified file's tree takes up to 70 times its text.
std::size_t parse_arena_room(std::size_t text_bytes);

}  // namespace tarnwick::editor::index
