// The tree cache: one tree per document, replaced by a new version, the oldest evicted at the ninth
// document, and a version reached by edits parsed from the edited tree to the same tree.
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
