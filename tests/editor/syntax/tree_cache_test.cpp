// The tree cache: one tree per document, replaced by a new version, the oldest evicted at the ninth
// document, and a version reached by edits parsed from the edited tree to the same tree, the edits
// kept when they come before the parse of the version they follow has ended.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "syntax/grammars.h"
#include "syntax/tree_cache.h"

namespace tarnwick::editor::syntax {
namespace {

std::string sexp(const TSTree& tree) {
    std::unique_ptr<char, decltype(&free)> text(ts_node_string(ts_tree_root_node(&tree)), &free);
    return text.get();
}

const TSLanguage* rust() { return grammar_by_name("rust")->language(); }

TEST(SyntaxTreeCache, ANewVersionReplacesTheDocumentsTree) {
    SyntaxTreeCache cache;
    auto first = cache.parse(1, 0, "rust", rust(), "fn a() {}");
    ASSERT_TRUE(first.has_value());
    auto again = cache.parse(1, 0, "rust", rust(), "ignored: the version is cached");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(sexp(**again), sexp(**first));
    ASSERT_TRUE(cache.parse(1, 1, "rust", rust(), "fn b() { 1 }"));
    EXPECT_EQ(cache.entries(), (std::vector<CachedTree>{{"rust", 1, 1}}));
    // The same version through another grammar keeps only the last.
    ASSERT_TRUE(cache.parse(1, 1, "c", grammar_by_name("c")->language(), "int b;"));
    EXPECT_EQ(cache.entries(), (std::vector<CachedTree>{{"c", 1, 1}}));
}

TEST(SyntaxTreeCache, TheNinthDocumentEvictsTheOldest) {
    SyntaxTreeCache cache;
    for (std::uint32_t doc = 1; doc <= 8; ++doc)
        ASSERT_TRUE(cache.parse(doc, 0, "rust", rust(), "fn f() {}"));
    // A cached document at a new version goes first, so nothing else is evicted.
    ASSERT_TRUE(cache.parse(3, 1, "rust", rust(), "fn g() {}"));
    auto entries = cache.entries();
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries.front(), (CachedTree{"rust", 1, 0}));
    EXPECT_EQ(entries.back(), (CachedTree{"rust", 3, 1}));
    ASSERT_TRUE(cache.parse(9, 0, "rust", rust(), "fn h() {}"));
    entries = cache.entries();
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries.front(), (CachedTree{"rust", 2, 0}));
    EXPECT_EQ(entries.back(), (CachedTree{"rust", 9, 0}));
}

TEST(SyntaxTreeCache, AnEditedVersionParsesToTheTreeOfAFreshParse) {
    SyntaxTreeCache cache;
    const std::string before = "fn main() {\n    let x = 1;\n}\n";
    ASSERT_TRUE(cache.parse(4, 0, "rust", rust(), before));
    // "1" becomes "(2 + 3)" at byte 24 of line 1.
    const std::string after = "fn main() {\n    let x = (2 + 3);\n}\n";
    const TSInputEdit edit{24, 25, 31, {1, 12}, {1, 13}, {1, 19}};
    cache.record_edits(4, 1, std::span(&edit, 1));
    auto edited = cache.parse(4, 1, "rust", rust(), after);
    ASSERT_TRUE(edited.has_value());
    auto fresh = parse_whole_text(rust(), after);
    EXPECT_EQ(sexp(**edited), sexp(**fresh));
    EXPECT_NE(sexp(**edited).find("binary_expression"), std::string::npos);
    // Edits for a version that does not follow are not applied: that parse starts afresh.
    cache.record_edits(4, 5, std::span(&edit, 1));
    auto later = cache.parse(4, 5, "rust", rust(), before);
    EXPECT_EQ(sexp(**later), sexp(**parse_whole_text(rust(), before)));
}

// The node of the root's first child: the same while the parse reused that part of the tree.
const void* first_item(const TSTree& tree) { return ts_node_child(ts_tree_root_node(&tree), 0).id; }

TEST(SyntaxTreeCache, EditsRecordedBeforeTheirBaseIsParsedAreKept) {
    // A large file's first parse outlasts the keys typed during it: their versions' edits arrive
    // before the tree they follow is in the cache, and the next parse still starts from that tree.
    const std::string v0 = "fn a() {}\nfn main() { let x = 1; }\n";
    const std::string v2 = "fn a() {}\nfn main() { let x = 123; }\n";
    // "2" after the "1", then "3" after it.
    const TSInputEdit first{31, 31, 32, {1, 21}, {1, 21}, {1, 22}};
    const TSInputEdit second{32, 32, 33, {1, 22}, {1, 22}, {1, 23}};
    SyntaxTreeCache cache;
    cache.record_edits(7, 1, std::span(&first, 1));
    auto base = cache.parse(7, 0, "rust", rust(), v0);
    ASSERT_TRUE(base.has_value());
    cache.record_edits(7, 2, std::span(&second, 1));
    auto edited = cache.parse(7, 2, "rust", rust(), v2);
    ASSERT_TRUE(edited.has_value());
    EXPECT_EQ(sexp(**edited), sexp(**parse_whole_text(rust(), v2)));
    // `fn a` was not read again: its node is the one of the first parse, which a fresh parse
    // (the first tree still held) cannot give.
    EXPECT_EQ(first_item(**edited), first_item(**base));
    auto fresh = parse_whole_text(rust(), v2);
    EXPECT_NE(first_item(**fresh), first_item(**base));
    EXPECT_EQ(cache.entries(), (std::vector<CachedTree>{{"rust", 7, 2}}));
}

TEST(SyntaxTreeCache, AnOlderVersionDoesNotTakeTheNewerOnesPlace) {
    SyntaxTreeCache cache;
    ASSERT_TRUE(cache.parse(2, 3, "rust", rust(), "fn c() {}"));
    auto older = cache.parse(2, 1, "rust", rust(), "fn b() {}");
    ASSERT_TRUE(older.has_value());
    EXPECT_NE(sexp(**older).find("function_item"), std::string::npos);
    EXPECT_EQ(cache.entries(), (std::vector<CachedTree>{{"rust", 2, 3}}));
}

TEST(SyntaxTreeCache, TwoDocumentsParseAtOnce) {
    SyntaxTreeCache cache;
    std::string big;
    for (int i = 0; i < 2000; ++i) big += "fn f" + std::to_string(i) + "() { let x = [1, 2, 3]; }\n";
    std::vector<std::jthread> workers;
    std::atomic<int> parsed{0};
    for (std::uint32_t doc = 1; doc <= 4; ++doc)
        workers.emplace_back([&, doc] {
            for (std::uint32_t version = 0; version < 3; ++version)
                if (cache.parse(doc, version, "rust", rust(), big)) ++parsed;
        });
    workers.clear();
    EXPECT_EQ(parsed.load(), 12);
    EXPECT_EQ(cache.entries().size(), 4u);
}

}  // namespace
}  // namespace tarnwick::editor::syntax
