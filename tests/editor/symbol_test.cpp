// The editor index's stored symbol: written compactly in member order, read back from its object
// and array forms, and refused whole at the first bad symbol.
#include "syntax/symbol.h"

#include <gtest/gtest.h>

namespace tarnwick::testing {
namespace {

namespace syntax = editor::syntax;

// The four position numbers all differ, so a swapped line and column, or start and end, would show
// in the comparisons.
const syntax::Symbol kClass{"Parser", syntax::SymbolKind::class_, std::nullopt, {{1, 2}, {3, 4}}};

TEST(StoredSymbol, WrittenInMemberOrderAndReadFromBothForms) {
    EXPECT_EQ(
        syntax::to_json(kClass).dump(),
        R"({"name":"Parser","kind":"class","container":null,"range":{"start":{"line":1,"col":2},"end":{"line":3,"col":4}}})");
    // The second entry has its members in another order, the kind as an object, an unknown member
    // and no container, which reads as null. The third is positional, yet its range is an object
    // whose end has col before line and an extra member.
    const std::string list =
        "[" + syntax::to_json(kClass).dump() +
        R"(,{"range":[[1,2],[3,4]],"kind":{"class":null},"selectionRange":{},"name":"Parser"})"
        R"(,["parse","method","Parser",{"start":[0,0],"end":{"col":9,"line":0,"x":1}}])"
        R"(,["Parser","class",null,[[1,2],[3,4]]]])";
    auto read = syntax::read_symbol_list(list);
    ASSERT_TRUE(read) << read.error().message();
    ASSERT_EQ(read->size(), 4u);
    EXPECT_EQ((*read)[0], kClass);
    EXPECT_EQ((*read)[1], kClass);
    EXPECT_EQ((*read)[2], (syntax::Symbol{"parse", syntax::SymbolKind::method, "Parser", {{0, 0}, {0, 9}}}));
    EXPECT_EQ((*read)[3], kClass);
    // An empty list is a success with no symbols, distinct from a refusal.
    EXPECT_EQ(syntax::read_symbol_list("[]"), std::vector<syntax::Symbol>{});
}

TEST(StoredSymbol, RefusalsNameWhatWasExpected) {
    // A valid range shared by the cases that fail on another member, so the missing range can't be
    // what is reported.
    const std::string range = R"("range":[[1,2],[3,4]])";
    struct Case {
        std::string list;
        std::string error;
    };
    // A two-element symbol reports length 3, as if the absent container had been passed over and
    // the range were the first thing missing. For positions, 4294967296 is one more than a u32
    // holds, and `1.0` and `1e2` are refused for being written as floats although their values are
    // whole.
    const Case cases[] = {
        {R"([{"name":"a","name":"b","kind":"class",)" + range + "}]", "duplicate field `name`"},
        {R"([["a","class"]])", "invalid length 3, expected struct Symbol with 4 elements"},
        {R"([["a"]])", "invalid length 1, expected struct Symbol with 4 elements"},
        {R"([["a","class",null,[[1,2],[3,4]],5]])", "invalid length 5, expected fewer elements in array"},
        {R"([{}])", "missing field `name`"},
        {R"([{"name":"a"}])", "missing field `kind`"},
        {R"([{"name":"a","kind":"class"}])", "missing field `range`"},
        {R"([{"name":"a","kind":"Class",)" + range + "}]",
         "unknown variant `Class`, expected one of `module`"},
        {R"([7])", "invalid type: integer `7`, expected struct Symbol"},
        {R"([["a","class",null,[[1,2]]]])", "invalid length 1, expected struct Range with 2 elements"},
        {R"([["a","class",null,[[1],[3,4]]]])", "invalid length 1, expected struct Pos with 2 elements"},
        {R"([["a","class",null,"r"]])", "expected struct Range"},
        {R"([["a","class",null,[{"line":1},[3,4]]]])", "missing field `col`"},
        {R"([["a","class",null,[[4294967296,0],[3,4]]]])", "expected u32"},
        {R"([["a","class",null,[[-1,0],[3,4]]]])", "expected u32"},
        {R"([["a","class",null,[[1.0,0],[3,4]]]])", "expected u32"},
        {R"([["a","class",null,[[1e2,0],[3,4]]]])", "expected u32"},
    };
    for (const Case& c : cases) {
        auto read = syntax::read_symbol_list(c.list);
        ASSERT_FALSE(read) << c.list;
        // Looks for the expected text anywhere in the message, so the message may say more around
        // it.
        EXPECT_NE(read.error().message().find(c.error), std::string::npos)
            << c.list << " → " << read.error().message();
    }
    // A bad third symbol among ten fails the whole list.
    std::string list = "[";
    // Only the entry at index 2 is `{}`; the two before it and the seven after are valid, so a
    // reader that kept what it could would return symbols here.
    for (int i = 0; i < 10; ++i)
        list += (i ? "," : "") + (i == 2 ? std::string("{}") : syntax::to_json(kClass).dump());
    EXPECT_FALSE(syntax::read_symbol_list(list + "]"));
}

}  // namespace
}  // namespace tarnwick::testing
