// Go to File and Go to Symbol's ranking on tables of keys: the order the weights give (file-name
// matches over path matches, exact names and prefixes, word starts, camel humps, recent files), the
// query forms that search alike, the limits and the empty-query listings.
#include "editor/search/search.h"

#include <gtest/gtest.h>

#include "editor/search/fuzzy.h"

namespace tarnwick::editor::search {
namespace {

using syntax::SymbolKind;

std::vector<std::string> ranked(const FileTable& table, const std::vector<std::string>& recent,
                                std::string_view query, std::optional<std::uint32_t> limit = std::nullopt) {
    std::vector<std::string> keys;
    for (const auto& hit : find_files_in_index(table, recent, query, limit)) keys.push_back(hit.file->key);
    return keys;
}

TEST(FileSearch, TheWeightsGiveTheStatedOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> keys;
        std::vector<std::string> recent;
        const char* query;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"the exact name beats a fuzzy one, and its own case beats another",
         {"src/my_main.rs.bak", "src/Main.rs", "src/main.rs"},
         {},
         "main.rs",
         {"src/main.rs", "src/Main.rs", "src/my_main.rs.bak"}},
        {"a stem beats a prefix",
         {"lib/mainframe.rs", "lib/main.rs"},
         {},
         "main",
         {"lib/main.rs", "lib/mainframe.rs"}},
        {"letters at the start of segments beat letters inside words",
         {"x/fabric.rs", "x/foo_bar.rs"},
         {},
         "fb",
         {"x/foo_bar.rs", "x/fabric.rs"}},
        {"camel humps are word starts",
         {"web/fabricate.ts", "web/FooBarClient.ts"},
         {},
         "fbc",
         {"web/FooBarClient.ts", "web/fabricate.ts"}},
        {"the recent file comes first among equals",
         {"a/util.rs", "b/util.rs"},
         {"b/util.rs"},
         "util",
         {"b/util.rs", "a/util.rs"}},
        {"a file-name match beats a match in the folders only",
         {"src/lib/a.rs", "tools/srcmap.rs"},
         {},
         "src",
         {"tools/srcmap.rs", "src/lib/a.rs"}},
        {"equal scores: the shorter key, then byte order",
         {"b/x.rs", "a/x.rs", "aa/x.rs"},
         {},
         "x.rs",
         {"a/x.rs", "b/x.rs", "aa/x.rs"}},
        {"a directory part narrows to the folders that match",
         {"src/a.rs", "test/a.rs", "src/b/c.rs"},
         {},
         "src/a",
         {"src/a.rs"}},
        {"a query ending in / takes every file of the matching folders",
         {"src/a.rs", "doc/b.md", "src/z/y.rs"},
         {},
         "src/",
         {"src/a.rs", "src/z/y.rs"}},
        {"nothing that lacks a letter", {"alpha.rs", "beta.rs"}, {}, "xq", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ranked(file_table(c.keys), c.recent, c.query), c.expected) << c.what;
}

TEST(FileSearch, QueryFormsThatSearchAlike) {
    const auto table = file_table({"src/main.rs", "src/lib.rs", "main.rs", "docs/main.md"});
    const auto plain = find_files_in_index(table, {}, "src/main.rs", std::nullopt);
    ASSERT_FALSE(plain.empty());
    for (const char* query : {"src\\main.rs:10:4", "  ./src/main.rs  ", "/src/main.rs", "src/main.rs:12"}) {
        const auto hits = find_files_in_index(table, {}, query, std::nullopt);
        ASSERT_EQ(hits.size(), plain.size()) << query;
        for (std::size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(hits[i].file, plain[i].file) << query;
            EXPECT_EQ(hits[i].score, plain[i].score) << query;
            EXPECT_EQ(hits[i].indices, plain[i].indices) << query;
        }
    }
    EXPECT_EQ(ranked(table, {}, "mai n"), ranked(table, {}, "main"));
    // What follows a colon that is no number stays in the query.
    EXPECT_TRUE(normalize_file_query("a:b").has_value());
    EXPECT_EQ(normalize_file_query("a:b")->file.lowered, "a:b");
    EXPECT_EQ(normalize_file_query("foo:")->file.lowered, "foo:");
}

TEST(FileSearch, PositionsAreInTheKeyAndFileNameMatchesAreShifted) {
    const auto table = file_table({"src/main.rs"});
    const auto hits = find_files_in_index(table, {}, "main", std::nullopt);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].indices, (std::vector<std::uint32_t>{4, 5, 6, 7}));
    EXPECT_GE(hits[0].score, kNameMatch + 3200);
    const auto dir = find_files_in_index(table, {}, "sr/ma", std::nullopt);
    ASSERT_EQ(dir.size(), 1u);
    EXPECT_EQ(dir[0].indices, (std::vector<std::uint32_t>{0, 1, 4, 5}));
}

TEST(FileSearch, RecentFilesScoreAndListTheEmptyQuery) {
    std::vector<std::string> keys, recent;
    for (int i = 0; i < 80; ++i) keys.push_back("f" + std::to_string(i) + ".txt");
    for (int i = 0; i < 80; ++i) recent.push_back("f" + std::to_string(i) + ".txt");
    recent.insert(recent.begin() + 1, "gone.txt");  // not in the index: listed not, but counted
    const auto table = file_table(keys);
    EXPECT_EQ(recency_bonus(recent, "f0.txt"), 900u);
    EXPECT_EQ(recency_bonus(recent, "f1.txt"), 876u);
    EXPECT_EQ(recency_bonus(recent, "f74.txt"), 0u);
    EXPECT_EQ(recency_bonus(recent, "other"), 0u);

    for (const char* blank : {"", "   "}) {
        const auto listing = find_files_in_index(table, recent, blank, 3);
        ASSERT_EQ(listing.size(), 3u) << blank;
        EXPECT_EQ(listing[0].file->key, "f0.txt");
        EXPECT_EQ(listing[1].file->key, "f1.txt");
        EXPECT_EQ(listing[0].score, 900u);
        EXPECT_EQ(listing[1].score, 899u);
        EXPECT_EQ(listing[2].score, 898u);
        EXPECT_TRUE(listing[0].indices.empty());
    }
    // Never below 1.
    std::vector<std::string> many;
    for (int i = 0; i < 1000; ++i) many.push_back("k" + std::to_string(i));
    const auto long_listing = find_files_in_index(file_table(many), many, "", 1000);
    ASSERT_EQ(long_listing.size(), 1000u);
    EXPECT_EQ(long_listing.back().score, 1u);
}

TEST(FileSearch, LimitsAndTheCutKeepRecentFiles) {
    std::vector<std::string> keys;
    for (int i = 0; i < 3000; ++i) keys.push_back("dir/file" + std::to_string(i) + ".rs");
    keys.push_back("zzz/deep/far/away/f-i-l-e.rs");
    const auto table = file_table(keys);
    EXPECT_TRUE(find_files_in_index(table, {}, "file", 0).empty());
    EXPECT_TRUE(find_files_in_index(table, {"dir/file1.rs"}, "", 0).empty());
    EXPECT_EQ(find_files_in_index(table, {}, "file", std::nullopt).size(), 100u);
    EXPECT_EQ(effective_limit(50'000), 10'000u);
    EXPECT_EQ(find_files_in_index(table, {}, "file", 50'000).size(), keys.size());
    // A weak match that the cut drops comes back when it was opened lately.
    const std::string far = "zzz/deep/far/away/f-i-l-e.rs";
    const auto without = ranked(table, {}, "file");
    EXPECT_EQ(std::ranges::find(without, far), without.end());
    const auto with = ranked(table, {far}, "file");
    EXPECT_NE(std::ranges::find(with, far), with.end());
}

TEST(NameBonus, ExactStemAndPrefix) {
    struct Case {
        const char* part;
        const char* name;
        std::uint32_t bonus;
    };
    const Case cases[] = {
        {"main.rs", "main.rs", 4200},  {"main.rs", "Main.rs", 4000}, {"main", "main.rs", 3200},
        {"main", "mainframe.rs", 800}, {"Main", "main.rs", 3000},    {"", "foo", 800},
        {"", ".hidden", 3200},         {"xyz", "main.rs", 0},        {"ma", "Main.rs", 600},
    };
    for (const auto& c : cases)
        EXPECT_EQ(name_bonus(query_part(c.part), c.name), c.bonus) << c.part << " " << c.name;
}

TEST(WordBoundaries, StartsAfterSeparatorsHumpsAndDigits) {
    const std::u32string text = U"fooBar_baz9x";
    std::vector<bool> starts;
    for (std::size_t i = 0; i < text.size(); ++i) starts.push_back(is_word_boundary(text, i));
    EXPECT_EQ(starts, (std::vector<bool>{true, false, false, true, false, false, false, true, false, false,
                                         true, false}));
    EXPECT_EQ(boundary_bonus("fooBar", {0, 3}), 12u + 12u + 40u);
    EXPECT_EQ(boundary_bonus("fooBar", {1, 3}), 12u);
    EXPECT_EQ(boundary_bonus("fooBar", {}), 0u);
    EXPECT_EQ(boundary_bonus("ab", {0, 9}), 12u + 40u);
}

TEST(CharMask, TheAlphabetAndNothingElse) {
    EXPECT_EQ(char_mask("a"), 1u);
    EXPECT_EQ(char_mask("Z"), std::uint64_t{1} << 25);
    EXPECT_EQ(char_mask("0"), std::uint64_t{1} << 26);
    EXPECT_EQ(char_mask("_-./$:~#"), std::uint64_t{0xFF} << 36);
    EXPECT_EQ(char_mask("é !"), char_mask(""));
    EXPECT_TRUE(mask_covers(char_mask("src/main.rs"), char_mask("MAIN")));
    EXPECT_FALSE(mask_covers(char_mask("src/main.rs"), char_mask("x")));
}

TEST(FuzzyMatcher, CaseAccentsAndPositions) {
    FuzzyMatcher matcher(path_preset());
    std::vector<std::uint32_t> positions;
    EXPECT_TRUE(matcher.match_positions(make_needle("abc"), "xAyBzC", positions));
    EXPECT_EQ(positions, (std::vector<std::uint32_t>{1, 3, 5}));
    EXPECT_FALSE(matcher.match(make_needle("abd"), "abc"));
    EXPECT_EQ(matcher.match(make_needle(""), "abc"), std::optional<std::uint16_t>(0));
    // Accented letters match their base letter; positions count characters.
    EXPECT_TRUE(matcher.match_positions(make_needle("cafe"), "Café/menu", positions));
    EXPECT_EQ(positions, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    // A run of neighbours scores above the same letters apart.
    EXPECT_GT(*matcher.match(make_needle("abc"), "xabcx"), *matcher.match(make_needle("abc"), "xaxbxc"));
}

std::vector<std::pair<std::string, std::vector<syntax::Symbol>>> sample_symbols() {
    auto symbol = [](std::string name, SymbolKind kind, std::optional<std::string> container,
                     std::uint32_t line) {
        return syntax::Symbol{std::move(name), kind, std::move(container), {{line, 0}, {line, 5}}};
    };
    return {
        {"src/map.rs",
         {symbol("HashMap", SymbolKind::struct_, "collections", 1),
          symbol("insert", SymbolKind::method, "HashMap", 4),
          symbol("hash_map_len", SymbolKind::function, std::nullopt, 9)}},
        {"src/foo.ts",
         {symbol("Foo", SymbolKind::class_, std::nullopt, 0), symbol("bar", SymbolKind::method, "Foo", 2),
          symbol("baz", SymbolKind::field, "Foo", 3)}},
        {"src/empty.txt", {}},
    };
}

std::vector<std::string> symbol_names(const SymbolTable& table, std::string_view query,
                                      bool types_only = false, const std::vector<std::string>& recent = {}) {
    std::vector<std::string> names;
    for (const auto& hit : find_symbols_in_index(table, recent, query, types_only, std::nullopt))
        names.push_back(hit.symbol->symbol.name);
    return names;
}

TEST(SymbolSearch, QualifiersFiltersAndListing) {
    const auto table = symbol_table(sample_symbols());
    EXPECT_EQ(table.files, (std::vector<std::string>{"src/foo.ts", "src/map.rs"}));
    struct Case {
        const char* query;
        bool types_only;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"std::collections::HashMap", false, {"HashMap"}},
        {"Foo#bar", false, {"bar"}},
        {"x.Foo.baz", false, {"baz"}},
        {"Foo::", false, {"bar", "baz"}},
        {"::Foo", false, {}},
        {"#Foo", false, {}},
        {"hm", false, {"HashMap", "hash_map_len"}},
        {"hm", true, {"HashMap"}},
        {"ins", false, {"insert"}},
    };
    for (const auto& c : cases) EXPECT_EQ(symbol_names(table, c.query, c.types_only), c.expected) << c.query;

    const auto listing = find_symbols_in_index(table, {}, "  ", false, 4);
    ASSERT_EQ(listing.size(), 4u);
    EXPECT_EQ(listing[0].symbol->symbol.name, "Foo");
    EXPECT_EQ(listing[3].symbol->symbol.name, "HashMap");
    EXPECT_EQ(listing[0].score, 0u);
    EXPECT_TRUE(find_symbols_in_index(table, {}, "Foo", false, 0).empty());

    // An empty name part gives no positions; a type gains 20; a recent file a quarter of its bonus.
    const auto members = find_symbols_in_index(table, {}, "Foo::", false, std::nullopt);
    ASSERT_FALSE(members.empty());
    EXPECT_TRUE(members[0].indices.empty());
    const auto plain = find_symbols_in_index(table, {}, "bar", false, std::nullopt);
    const auto recent = find_symbols_in_index(table, {"src/foo.ts"}, "bar", false, std::nullopt);
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].score, plain[0].score + 225);
    EXPECT_EQ(plain[0].indices, (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(SymbolSearch, QueryNormalisation) {
    auto q = normalize_symbol_query(" std :: collections::HashMap ");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->name.typed, "HashMap");
    ASSERT_TRUE(q->container);
    EXPECT_EQ(q->container->typed, "collections");
    q = normalize_symbol_query("a.b.c");
    EXPECT_EQ(q->name.typed, "c");
    EXPECT_EQ(q->container->typed, "b");
    q = normalize_symbol_query("::Foo");
    EXPECT_EQ(q->name.typed, "::Foo");
    EXPECT_FALSE(q->container);
    EXPECT_FALSE(normalize_symbol_query(" \t "));
}

}  // namespace
}  // namespace tarnwick::editor::search
