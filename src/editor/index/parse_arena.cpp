#include "editor/index/parse_arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <tree_sitter/api.h>

#include "core/error_log.h"

namespace tarnwick::editor::index {
namespace {

// Tree-sitter's blocks hold 32-bit counts, lengths and pointers: none needs more than 8 bytes'
// alignment, and the heap's 16 is what makes a block of 88 bytes take 96 and one of 96 take 112.
constexpr std::size_t kAlign = 8;
// A minified file's tree takes 40 to 70 times its text, a bundle's about 25; the rest is the parse's
// own stacks.
constexpr std::size_t kRoomPerTextByte = 72;
constexpr std::size_t kRoomBeyond = 1024 * 1024;

std::size_t rounded(std::size_t bytes) {
    return std::max<std::size_t>((bytes + kAlign - 1) & ~(kAlign - 1), kAlign);
}

thread_local ParseArena* t_arena = nullptr;

// As tree-sitter's own allocator: it never checks for a null block.
void* needed(void* block, std::size_t bytes) {
    if (block == nullptr && bytes > 0) {
        std::fprintf(stderr, "tree-sitter failed to allocate %zu bytes", bytes);
        std::abort();
    }
    return block;
}

void* arena_malloc(std::size_t bytes) {
    if (auto* arena = t_arena) {
        if (void* block = arena->take(bytes)) return block;
        arena->note_overflow();
    }
    return needed(std::malloc(bytes), bytes);
}

void* arena_calloc(std::size_t count, std::size_t size) {
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) return needed(nullptr, SIZE_MAX);
    if (auto* arena = t_arena) {
        if (void* block = arena->take(bytes)) {
            // A block taken back at the top may hold what it held before.
            std::memset(block, 0, bytes);
            return block;
        }
        arena->note_overflow();
    }
    return needed(std::calloc(count, size), bytes);
}

void* arena_realloc(void* block, std::size_t bytes) {
    if (block == nullptr) return arena_malloc(bytes);
    auto* arena = t_arena;
    if (arena == nullptr || !arena->owns(block)) return needed(std::realloc(block, bytes), bytes);
    if (void* moved = arena->resize(block, bytes)) return moved;
    arena->note_overflow();
    void* heap = needed(std::malloc(bytes), bytes);
    std::memcpy(heap, block, std::min(bytes, arena->bytes_after(block)));
    arena->release(block);
    return heap;
}

void arena_free(void* block) {
    if (block == nullptr) return;
    if (auto* arena = t_arena; arena && arena->owns(block)) {
        arena->release(block);
        return;
    }
    std::free(block);
}

// Before main and every thread: the hooks send every block that is not an arena's to the heap, as
// tree-sitter's own do, so a block allocated before them is freed as well.
[[maybe_unused]] const bool installed = [] {
    ts_set_allocator(arena_malloc, arena_calloc, arena_realloc, arena_free);
    return true;
}();

}  // namespace

std::size_t parse_arena_room(std::size_t text_bytes) {
    if (text_bytes > (SIZE_MAX - kRoomBeyond) / kRoomPerTextByte) return SIZE_MAX;
    return text_bytes * kRoomPerTextByte + kRoomBeyond;
}

ParseArena::ParseArena(std::size_t bytes) {
    if (t_arena != nullptr || bytes == 0) return;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    if (bytes > SIZE_MAX - page) return;
    const std::size_t length = (bytes + page - 1) / page * page;
    // Reserved, not committed: only the pages written become resident.
    void* mapped =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) return;
    // Whole huge pages would make the last one resident in full; a kernel without them refuses the
    // advice, and then none is made.
    [[maybe_unused]] const int advised = ::madvise(mapped, length, MADV_NOHUGEPAGE);
    base_ = top_ = static_cast<std::uint8_t*>(mapped);
    end_ = base_ + length;
    active_ = true;
    t_arena = this;
}

ParseArena::~ParseArena() {
    if (!active_) return;
    t_arena = nullptr;
    if (live_blocks() != 0) {
        // Someone still points into it: a mapping kept is a leak, one unmapped a crash.
        app::log_error("[index] a parse left " + std::to_string(live_blocks()) +
                       " blocks in its arena; its mapping is kept");
        return;
    }
    ::munmap(base_, room());
}

void* ParseArena::take(std::size_t bytes) {
    const auto length = rounded(bytes);
    if (length < bytes || length > static_cast<std::size_t>(end_ - top_)) return nullptr;
    last_ = top_;
    top_ += length;
    ++made_;
    return last_;
}

void* ParseArena::resize(void* block, std::size_t bytes) {
    auto* at = static_cast<std::uint8_t*>(block);
    const auto length = rounded(bytes);
    if (length < bytes) return nullptr;
    if (at == last_) {
        if (length > static_cast<std::size_t>(end_ - at)) return nullptr;
        top_ = at + length;
        return block;
    }
    const auto after = bytes_after(block);
    void* moved = take(bytes);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, std::min(bytes, after));
    release(block);
    return moved;
}

void ParseArena::release(void* block) {
    ++freed_;
    // The last block's bytes are handed out again; any other's stay until the arena goes.
    if (block == last_) {
        top_ = last_;
        last_ = nullptr;
    }
}

}  // namespace tarnwick::editor::index
