// Folding, region markers, selection chains, structural ranges and syntax errors over real parses
// of small texts, one table per question.
#include <gtest/gtest.h>

#include "syntax/errors.h"
#include "syntax/structure.h"

namespace tarnwick::editor::syntax {
namespace {

// The grammar name must be one that grammar_by_name knows, since its result is dereferenced
// straight away. The text goes in as a string of its own, so the literals in the tables are left
// untouched. A failed parse is reported with the grammar's name through EXPECT_NE, which records
// the failure and still returns.
std::unique_ptr<SyntaxContext> structure_of(std::string_view grammar, std::string_view text) {
    auto context = parse_syntax_context(*grammar_by_name(grammar), std::string(text));
    EXPECT_NE(context, nullptr) << grammar;
    return context;
}

// A plain block has no kind at all, not a kind of its own. That is why an expected block fold ends
// in nullopt and why its JSON carries no "kind" member.
constexpr auto kBlock = std::nullopt;
constexpr auto kComment = FoldKind::comment;
constexpr auto kRegion = FoldKind::region;

TEST(SyntaxFolding, EachLanguageFoldsByItsClosingLine) {
    struct Case {
        std::string_view name;
        std::string_view grammar;
        std::string_view text;
        std::vector<FoldRange> folds;
    };
    const Case cases[] = {
        {"rust block", "rust", "fn main() {\n    let x = 1;\n}\n", {{0, 1, kBlock}}},
        {"rust block of two lines", "rust", "fn main() {\n}\n", {}},
        {"python body", "python", "def f(a):\n    x = a\n    return x\n", {{0, 2, kBlock}}},
        {"ruby end", "ruby", "def greet(name)\n  puts name\nend\n", {{0, 1, kBlock}}},
        {"bash fi", "bash", "if [ -n \"$x\" ]; then\n  echo yes\nfi\n", {{0, 1, kBlock}}},
        {"html closing tag", "html", "<div>\n  <p>hi</p>\n</div>\n", {{0, 1, kBlock}}},
        {"two closing tags keep their line", "html", "<div><span>\n  hi\n</span></div>\n", {{0, 2, kBlock}}},
        {"block comment", "c", "int a;\n/* one\n   two\n   three */\nint b;\n", {{1, 3, kComment}}},
        {"single-line comments", "c", "// a\n// b\n// c\nint x;\n", {}},
        {"json closing brackets",
         "json",
         "{\n  \"a\": [\n    1\n  ],\n  \"b\": 2\n}\n",
         {{0, 4, kBlock}, {1, 2, kBlock}}},
        {"a closing line with a space keeps its line",
         "rust",
         "fn f() { g(\n    1,\n); }\n",
         {{0, 2, kBlock}}},
        {"outer and inner on one start line", "rust", "fn f() { g(\n    1,\n);\n}\n", {{0, 2, kBlock}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        const auto context = structure_of(c.grammar, c.text);
        EXPECT_EQ(syntax_folds(*context), c.folds);
    }
}

TEST(SyntaxFolding, RegionMarkersPairInAnyText) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::vector<FoldRange> folds;
    };
    const Case cases[] = {
        {"slashes", "a\nb\n// #region Imports\nc\nd\ne\nf\ng\n// #endregion\n", {{2, 8, kRegion}}},
        {"hash and markup", "# region one\nx\n<!-- #endregion -->\n", {{0, 2, kRegion}}},
        {"editor-fold", "  // <editor-fold desc=\"x\">\n  y\n  // </editor-fold>\n", {{0, 2, kRegion}}},
        {"not markers", "// regional\n// Region\n//#regions\nx\n// #endregion\n", {}},
        {"an end before any start", "// #endregion\n// #region\nx\n// #endregion\n", {{1, 3, kRegion}}},
        {"nested pair innermost first",
         "-- #region a\n; region b\nx\n; endregion\n-- endregion a\n",
         {{0, 4, kRegion}, {1, 3, kRegion}}},
        {"an open start is dropped", "% #region\nx\n", {}},
        {"a word character ends no marker",
         "// #regioné\n// #endregion_\n// #region\n// #endregion.\n",
         {{2, 3, kRegion}}},
        {"carriage returns stay on their line", "' #region\r\nx\r\n* #endregion\r\n", {{0, 2, kRegion}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(region_folds(c.text), c.folds);
    }
}

TEST(SyntaxFolding, OneFoldPerStartLineTheFurthestOrTheRegion) {
    const std::vector<FoldRange> region{{2, 5, kRegion}, {7, 9, kRegion}};
    const std::vector<FoldRange> blocks{{2, 8, kBlock}, {7, 9, kBlock}, {1, 3, kComment}};
    auto all = region;
    all.insert(all.end(), blocks.begin(), blocks.end());
    EXPECT_EQ(sort_folds(all), (std::vector<FoldRange>{{1, 3, kComment}, {2, 8, kBlock}, {7, 9, kRegion}}));
    // The text is compared whole, so the order of the members matters as well as their values.
    EXPECT_EQ(folds_json({{2, 8, kBlock}, {7, 9, kRegion}, {10, 12, kComment}}),
              R"([{"startLine":2,"endLine":8},{"startLine":7,"endLine":9,"kind":"region"},)"
              R"({"startLine":10,"endLine":12,"kind":"comment"}])");
    EXPECT_EQ(folds_json({}), "[]");
}

TEST(SyntaxSelection, ChainsGrowOutToTheWholeDocument) {
    const auto context = structure_of("rust", "fn a() { x }\n");
    // x, the block, the function (the file has the function's range and is passed over), the text.
    EXPECT_EQ(enclosing_ranges(*context, 9), (std::vector<OffsetRange>{{9, 10}, {7, 12}, {0, 12}, {0, 13}}));
    // Past the end: the nodes at the end of the text.
    EXPECT_EQ(enclosing_ranges(*context, 500), (std::vector<OffsetRange>{{0, 13}}));
    // Offsets count UTF-16 units: the emoji takes two.
    const auto wide = structure_of("json", "[\"\xF0\x9F\x98\x80\", 1]");
    // The digit is unit 7 here; counted in bytes it would be 9, and the text would end at 11
    // rather than 9. The array covers the whole text, so {0, 9} appears once and not again for the
    // document.
    EXPECT_EQ(enclosing_ranges(*wide, 7), (std::vector<OffsetRange>{{7, 8}, {0, 9}}));
    // Between two tokens the smallest node is the one around both.
    EXPECT_EQ(enclosing_ranges(*wide, 6), (std::vector<OffsetRange>{{0, 9}}));
}

// The struct expression at the offset is not part of the answer: only the block, the function, the
// declaration list and the impl around it are. The list runs from the innermost outwards, which is
// what front() and back() rely on below.
TEST(SyntaxStructure, TheBlocksAndDeclarationsAroundAnOffset) {
    const std::string text = "impl Point {\n    fn new() -> Self {\n        Point {}\n    }\n}\n";
    const auto context = structure_of("rust", text);
    std::vector<std::string> kinds;
    std::vector<SyntaxRange> ranges;
    for (const auto& range :
         structural_ranges_at(*context, static_cast<std::uint32_t>(text.find("Point {}"))))
        kinds.push_back(range.kind), ranges.push_back(range.range);
    EXPECT_EQ(kinds, (std::vector<std::string>{"block", "function_item", "declaration_list", "impl_item"}));
    // The block begins at its brace, column 21 of `    fn new() -> Self {`, and its end is
    // exclusive: column 5 is just past the closing brace in column 4.
    EXPECT_EQ(ranges.front(), (SyntaxRange{{1, 21}, {3, 5}}));
    EXPECT_EQ(ranges.back(), (SyntaxRange{{0, 0}, {4, 1}}));
    EXPECT_EQ(to_json(structural_ranges_at(*context, 0).front()).dump(),
              R"({"kind":"impl_item","range":{"start":{"line":0,"col":0},"end":{"line":4,"col":1}}})");
}

TEST(SyntaxErrors, MissingTokensAndErrorNodesInDocumentOrder) {
    struct Case {
        std::string_view name;
        std::string_view grammar;
        std::string_view text;
        std::vector<std::string> items;
    };
    // A missing token is an empty range right after the last token before the gap: `  int x = 1`
    // ends at column 11, so the item is 11 to 11 and names the token expected. An error node
    // covers real text, here the stray `2` at 8 to 9, and its JSON has no "expected" member.
    const Case cases[] = {
        {"a missing semicolon in C",
         "c",
         "int main(void) {\n  int x = 1\n  return x;\n}\n",
         {R"({"range":{"start":{"line":1,"col":11},"end":{"line":1,"col":11}},)"
          R"("message":"missing `;`","missing":true,"expected":";"})"}},
        {"a let without its semicolon",
         "rust",
         "fn main() {\n    let x = 1\n}\n",
         {R"({"range":{"start":{"line":1,"col":13},"end":{"line":1,"col":13}},)"
          R"("message":"missing `;`","missing":true,"expected":";"})"}},
        {"an error node in JSON",
         "json",
         "{\"a\": 1 2}\n",
         {R"({"range":{"start":{"line":0,"col":8},"end":{"line":0,"col":9}},)"
          R"("message":"unexpected syntax","missing":false})"}},
        {"no errors", "python", "x = 1\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        const auto context = structure_of(c.grammar, c.text);
        std::vector<SyntaxErrorItem> items;
        // The walk starts at the node it is given and fills a vector owned by the caller, so
        // passing the root covers the whole document.
        collect_syntax_errors(*context, context->root(), items);
        std::vector<std::string> got;
        for (const auto& item : items) got.push_back(to_json(item).dump());
        EXPECT_EQ(got, c.items);
    }
}

TEST(SyntaxErrors, TwoErrorsGiveTwoItemsAndNothingFromInsideOne) {
    const auto context = structure_of("rust", "fn a() { let x = 1 }\nfn b() { let y = 2 }\n");
    std::vector<SyntaxErrorItem> items;
    collect_syntax_errors(*context, context->root(), items);
    // ASSERT rather than EXPECT, because the lines below index into the vector and must not run
    // when it is shorter.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].range, (SyntaxRange{{0, 18}, {0, 18}}));
    EXPECT_EQ(items[1].range, (SyntaxRange{{1, 18}, {1, 18}}));
    // Text the parser cannot place inside a function: one item for the outermost error node.
    const auto broken = structure_of("python", "def f():\n    x = ) ) ( ] ] +\n    return 1\n");
    // The same vector serves three documents, so it is emptied before each new walk to keep the
    // count to that document alone.
    items.clear();
    collect_syntax_errors(*broken, broken->root(), items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].message, "unexpected syntax");
    EXPECT_FALSE(items[0].expected.has_value());
    // A text with no place at all: the root is the error, spanning the whole document.
    const auto nothing = structure_of("json", "}}}");
    items.clear();
    collect_syntax_errors(*nothing, nothing->root(), items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].range, (SyntaxRange{{0, 0}, {0, 3}}));
}

// No text is parsed in this test. Folding is true even for a null grammar, since region markers
// need none, and the "grammar" member is then left out. Selection comes with any of the grammars
// tried, while outline and locals differ: html has neither, java has an outline but no locals,
// rust has both.
TEST(SyntaxSupport, FlagsComeFromTheGrammarAlone) {
    EXPECT_EQ(to_json(syntax_support_of(nullptr)).dump(),
              R"({"folding":true,"outline":false,"selection":false,"locals":false})");
    EXPECT_EQ(to_json(syntax_support_of(grammar_by_name("html"))).dump(),
              R"({"grammar":"html","folding":true,"outline":false,"selection":true,"locals":false})");
    EXPECT_EQ(to_json(syntax_support_of(grammar_by_name("rust"))).dump(),
              R"({"grammar":"rust","folding":true,"outline":true,"selection":true,"locals":true})");
    EXPECT_EQ(to_json(syntax_support_of(grammar_by_name("java"))).dump(),
              R"({"grammar":"java","folding":true,"outline":true,"selection":true,"locals":false})");
}

}  // namespace
}  // namespace tarnwick::editor::syntax
