// A large parse's tree in an arena of its own: the same symbols as a tree made in the heap, nothing of
// it in the heap meanwhile, nothing left when the tree and its parser go, and past the arena's room
// the parse goes on in the heap.
#include "editor/index/parse_arena.h"

#include <malloc.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "syntax/grammars.h"
#include "syntax/outline.h"
#include "syntax/runtime.h"

namespace tarnwick::testing {
namespace {

using editor::index::ParseArena;
namespace syntax = editor::syntax;

// About 200 KB of JavaScript: classes with methods, functions inside functions, and a line that
// does not parse.
std::string large_script() {
    std::string text;
    for (int i = 0; i < 1500; ++i) {
        const auto n = std::to_string(i);
        text += "class Shape" + n + " {\n  area() { return this.w * this.h + " + n + "; }\n}\n";
        text += "function outer" + n + "(a, b) {\n  function inner" + n +
                "() { return [a, b].map((x) => x * 2); }\n  return inner" + n + "();\n}\n";
        if (i % 500 == 0) text += "const broken" + n + " = {;\n";
    }
    return text;
}

const syntax::SyntaxGrammar& javascript() {
    const auto* grammar = syntax::grammar_for_language_id("javascript", std::nullopt);
    EXPECT_NE(grammar, nullptr);
    return *grammar;
}

std::size_t heap_in_use() {
    const auto info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The text's symbols as the index takes them, parsed by a parser made here.
std::vector<syntax::Symbol> symbols_of(const std::string& text) {
    auto parser = syntax::parser_for(javascript().language());
    EXPECT_TRUE(parser);
    auto tree = syntax::parse_text(**parser, text);
    EXPECT_TRUE(tree);
    const auto context = syntax::syntax_context(javascript(), text, std::move(tree));
    return syntax::outline_index_symbols(*context);
}

TEST(ParseArena, ATreeMadeInItHasTheHeapsSymbolsAndLeavesNothingBehind) {
    const auto text = large_script();
    const auto in_heap = symbols_of(text);
    ASSERT_GT(in_heap.size(), 4500u);

    std::vector<syntax::Symbol> in_arena;
    std::size_t heap_grew = 0, used = 0;
    {
        ParseArena arena(editor::index::parse_arena_room(text.size()));
        ASSERT_TRUE(arena.active());
        {
            auto parser = syntax::parser_for(javascript().language());
            ASSERT_TRUE(parser);
            const auto before = heap_in_use();
            auto tree = syntax::parse_text(**parser, text);
            ASSERT_TRUE(tree);
            heap_grew = heap_in_use() - before;
            const auto context = syntax::syntax_context(javascript(), text, std::move(tree));
            in_arena = syntax::outline_index_symbols(*context);
        }
        used = arena.used();
        EXPECT_EQ(arena.live_blocks(), 0u);
        EXPECT_EQ(arena.overflowed(), 0u);
    }
    EXPECT_EQ(in_arena, in_heap);
    // The tree is several times its text, all of it in the arena; the heap took none of it.
    EXPECT_GT(used, 4 * text.size());
    EXPECT_LT(heap_grew, used / 20);
}

TEST(ParseArena, PastItsRoomTheParseGoesOnInTheHeap) {
    const auto text = large_script();
    const auto in_heap = symbols_of(text);
    std::vector<syntax::Symbol> in_arena;
    {
        ParseArena arena(64 * 1024);
        ASSERT_TRUE(arena.active());
        in_arena = symbols_of(text);
        // Blocks of both kinds were freed and moved by the one parse.
        EXPECT_GT(arena.overflowed(), 0u);
        EXPECT_GT(arena.used(), arena.room() / 2);
        EXPECT_EQ(arena.live_blocks(), 0u);
    }
    EXPECT_EQ(in_arena, in_heap);
}

TEST(ParseArena, TheLastBlockChangesInPlaceAnOtherMovesWithItsBytesAndTheRoomEnds) {
    ParseArena arena(4096);
    ASSERT_TRUE(arena.active());
    auto* first = static_cast<char*>(arena.take(20));
    auto* last = static_cast<char*>(arena.take(40));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 8, 0u);
    EXPECT_EQ(last - first, 24);
    std::memcpy(first, "first block's twenty", 20);

    EXPECT_EQ(arena.resize(last, 200), last);
    EXPECT_EQ(arena.used(), 24u + 200u);
    auto* moved = static_cast<char*>(arena.resize(first, 64));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, first);
    EXPECT_EQ(std::string(moved, 20), "first block's twenty");
    EXPECT_EQ(arena.live_blocks(), 2u);

    // The last block freed is handed out again; one freed before it is not.
    arena.release(moved);
    EXPECT_EQ(arena.take(8), moved);
    arena.release(last);
    EXPECT_EQ(arena.used(), 24u + 200u + 8u);

    EXPECT_EQ(arena.take(arena.room()), nullptr);
    EXPECT_EQ(arena.resize(arena.take(8), arena.room()), nullptr);
}

TEST(ParseArena, OnlyItsOwnThreadAllocatesInItAndOnlyOnceAtATime) {
    const auto text = large_script();
    ParseArena arena(editor::index::parse_arena_room(text.size()));
    ASSERT_TRUE(arena.active());
    ParseArena inner(1024 * 1024);
    EXPECT_FALSE(inner.active());

    std::vector<syntax::Symbol> elsewhere;
    std::thread([&] { elsewhere = symbols_of(text); }).join();
    EXPECT_EQ(arena.used(), 0u);
    EXPECT_EQ(elsewhere, symbols_of(text));
    EXPECT_GT(arena.used(), 0u);
}

}  // namespace
}  // namespace tarnwick::testing
