// The node, statement and expression at a position over real parses of the structural grammars,
// one table per question, and the answers as written.
#include <gtest/gtest.h>

#include "syntax/queries.h"
#include "syntax/structure.h"

namespace tarnwick::editor::syntax {
namespace {

// Parses small texts and checks which node, statement, declaration, expression and enclosing
// ranges are found at a position. The flow is the same in most tests: parsed builds the context,
// byte_of finds a byte offset by searching for a piece of the text, a query runs at that offset,
// and the answer is compared as a string. place, described and node_summary give those strings
// their compact form, while the JSON writers are compared as written. Offsets passed in are bytes
// except for enclosing_ranges, which works in UTF-16 units; the columns that come back are UTF-16
// too.
std::unique_ptr<SyntaxContext> parsed(std::string_view grammar, std::string_view text) {
    auto context = parse_syntax_context(*grammar_by_name(grammar), std::string(text));
    EXPECT_NE(context, nullptr) << grammar;
    return context;
}

// Gives the first occurrence, so a needle must be long enough not to match earlier in the text.
// The result counts bytes: in the C fixture "total" is at byte 15 but column 13, because the emoji
// takes four bytes in UTF-8 and two UTF-16 units.
std::uint32_t byte_of(std::string_view text, std::string_view needle) {
    const auto found = text.find(needle);
    EXPECT_NE(found, std::string_view::npos) << needle;
    return static_cast<std::uint32_t>(found);
}

// Prints "line:col-line:col", counted from zero with an exclusive end, so "total" at column 13
// reads 0:13-0:18.
std::string place(const SyntaxRange& range) {
    return std::to_string(range.start.line) + ":" + std::to_string(range.start.col) + "-" +
           std::to_string(range.end.line) + ":" + std::to_string(range.end.col);
}

// A missing node becomes "-", so an expected string can state that there is no previous or next
// sibling as firmly as it names one.
std::string described(const std::optional<SyntaxNodeInfo>& node) {
    return node ? node->kind + "@" + place(node->range) : "-";
}

// Gives the same form as described, for the answer of node_at_range. Equal from and to ask about
// an empty range, that is, a bare position.
std::string node_summary(const SyntaxContext& context, std::uint32_t from, std::uint32_t to) {
    const auto node = node_at_range(context, from, to);
    return node ? node->kind + "@" + place(node->range) : "-";
}

// Each fixture holds an emoji before `token` on its line, three statements with comments between
// them (`statement` is text of the middle one) and an operator or literal at `expression`.
struct Fixture {
    std::string_view grammar;
    std::string_view text;
    // Searched from the start of the text, so it has to be unique up to the place meant. The TOML
    // row uses "total = 1" because "total" alone would match inside the comment on the first line.
    std::string_view token;
    std::string_view statement;
    // The query uses an empty range at the first byte of this text; the same offset is the start
    // of the enclosing chain.
    std::string_view expression;
    // The node at the token's start, its middle, over the whole token, and at its end (the next
    // node's, since a node ending there does not hold an empty range).
    std::string_view node;
    // Holds the statement, its previous and next siblings and the block around them, in the order
    // the test joins them. The comments between the statements must not show up as siblings.
    std::string_view statement_answer;
    // Inside a function this is the function itself; at the top level of a script, as in the
    // JavaScript row, it is the same node and the same siblings as the statement answer.
    std::string_view declaration_answer;
    // The exact JSON text, with a "literal" key where the node is a literal. The HTML row expects
    // null, as its text content is no expression.
    std::string_view expression_answer;
    // The enclosing ranges at the expression, innermost first, in UTF-16 offsets.
    std::string_view enclosing;
};

// The C row's chain reads outwards from "+": 58-59 is the operator, 56-61 is "a + 2", 52-61 the
// assignment, 52-62 the same with its semicolon, 25-86 the body, 9-86 the function and 0-87 the
// whole text. A change to a fixture's text shifts these numbers and the columns together, so the
// answers have to be worked out again with it.
const Fixture kFixtures[] = {
    {"bash", "x=1 # 😀\necho total\n# note\ny=$((x + 2))\n# note\necho done\n", "total", "y=", "+",
     "word@1:5-1:10 | word@1:5-1:10 | word@1:5-1:10 | end program@0:0-6:0",
     "variable_assignment@3:0-3:12 prev command@1:0-1:10 next command@5:0-5:9 block program@0:0-6:0",
     "variable_assignment@3:0-3:12 prev command@1:0-1:10 next command@5:0-5:9",
     R"({"kind":"binary_expression","range":{"start":{"line":3,"col":5},"end":{"line":3,"col":10}}})",
     "34-35 32-37 29-39 27-39 0-57"},
    {"c", "/* 😀 */ int total(void) {\n  int a = 1;\n  // note\n  a = a + 2;\n  // note\n  return a;\n}\n",
     "total", "a = a", "+",
     "identifier@0:13-0:18 | identifier@0:13-0:18 | identifier@0:13-0:18 | end (@0:18-0:19",
     "expression_statement@3:2-3:12 prev declaration@1:2-1:12 next return_statement@5:2-5:11 block "
     "compound_statement@0:25-6:1",
     "function_definition@0:9-6:1 prev - next -",
     R"({"kind":"binary_expression","range":{"start":{"line":3,"col":6},"end":{"line":3,"col":11}}})",
     "58-59 56-61 52-61 52-62 25-86 9-86 0-87"},
    {"cpp", "/* 😀 */ int total() {\n  auto a = 1;\n  // note\n  a = a + 2;\n  // note\n  return a;\n}\n",
     "total", "a = a", "+",
     "identifier@0:13-0:18 | identifier@0:13-0:18 | identifier@0:13-0:18 | end (@0:18-0:19",
     "expression_statement@3:2-3:12 prev declaration@1:2-1:13 next return_statement@5:2-5:11 block "
     "compound_statement@0:21-6:1",
     "function_definition@0:9-6:1 prev - next -",
     R"({"kind":"binary_expression","range":{"start":{"line":3,"col":6},"end":{"line":3,"col":11}}})",
     "55-56 53-58 49-58 49-59 21-83 9-83 0-84"},
    {"css", "/* 😀 */ a { total: 1px; }\n/* note */\nb { margin: 0; }\n/* note */\ni { top: 1px; }\n", "total",
     "margin", "0",
     "property_name@0:13-0:18 | property_name@0:13-0:18 | property_name@0:13-0:18 | end :@0:18-0:19",
     "declaration@2:4-2:14 prev - next - block block@2:2-2:16",
     "rule_set@2:0-2:16 prev rule_set@0:9-0:26 next rule_set@4:0-4:15",
     R"({"kind":"integer_value","range":{"start":{"line":2,"col":12},"end":{"line":2,"col":13}},"literal":"number"})",
     "50-51 42-52 40-54 38-54 0-82"},
    {"go",
     "package main\n\n/* 😀 */ func total() {\n\ta := 1\n\t// note\n\ta = a + 2\n\t// note\n\tprintln(a)\n}\n",
     "total", "a = a", "+",
     "identifier@2:14-2:19 | identifier@2:14-2:19 | identifier@2:14-2:19 | end (@2:19-2:20",
     "assignment_statement@5:1-5:10 prev short_var_declaration@3:1-3:7 next expression_statement@7:1-7:11 "
     "block statement_list@3:1-8:0",
     "function_declaration@2:9-8:1 prev package_clause@0:0-0:12 next -",
     R"({"kind":"binary_expression","range":{"start":{"line":5,"col":5},"end":{"line":5,"col":10}}})",
     "62-63 60-65 56-65 39-87 36-88 23-88 0-89"},
    {"html", "<!-- 😀 --><total>one</total>\n<!-- note -->\n<div>two</div>\n<!-- note -->\n<b>three</b>\n",
     "total", "div", "two", "tag_name@0:12-0:17 | tag_name@0:12-0:17 | tag_name@0:12-0:17 | end >@0:17-0:18",
     "element@2:0-2:14 prev element@0:11-0:29 next element@4:0-4:12 block document@0:0-5:0",
     "element@2:0-2:14 prev element@0:11-0:29 next element@4:0-4:12", R"(null)", "49-52 44-58 0-86"},
    {"java",
     "class A {\n  /* 😀 */ int total() {\n    int a = 1;\n    // note\n    a = a + 2;\n    // note\n"
     "    return a;\n  }\n}\n",
     "total", "a = a", "+",
     "identifier@1:15-1:20 | identifier@1:15-1:20 | identifier@1:15-1:20 | end (@1:20-1:21",
     "expression_statement@4:4-4:14 prev local_variable_declaration@2:4-2:14 next return_statement@6:4-6:13 "
     "block block@1:23-7:3",
     "method_declaration@1:11-7:3 prev - next -",
     R"({"kind":"binary_expression","range":{"start":{"line":4,"col":8},"end":{"line":4,"col":13}}})",
     "72-73 70-75 66-75 66-76 33-106 21-106 8-108 0-108 0-109"},
    {"javascript", "/* 😀 */ let total = 1;\n// note\ntotal = total + 2;\n// note\nconsole.log(total);\n",
     "total", "total = total", "+",
     "identifier@0:13-0:18 | identifier@0:13-0:18 | identifier@0:13-0:18 | end variable_declarator@0:13-0:22",
     "expression_statement@2:0-2:18 prev lexical_declaration@0:9-0:23 next expression_statement@4:0-4:19 "
     "block program@0:0-5:0",
     "expression_statement@2:0-2:18 prev lexical_declaration@0:9-0:23 next expression_statement@4:0-4:19",
     R"({"kind":"binary_expression","range":{"start":{"line":2,"col":8},"end":{"line":2,"col":17}}})",
     "46-47 40-49 32-49 32-50 0-79"},
    {"json", "{\"😀\": 1, \"total\": [2, 3]}\n", "total", "2", "3",
     "string_content@0:11-0:16 | string_content@0:11-0:16 | string_content@0:11-0:16 | end \"@0:16-0:17",
     "object@0:0-0:26 prev - next - block document@0:0-1:0", "object@0:0-0:26 prev - next -",
     R"({"kind":"number","range":{"start":{"line":0,"col":23},"end":{"line":0,"col":24}},"literal":"number"})",
     "23-24 19-25 10-25 0-26 0-27"},
    {"lua", "--[[ 😀 ]] local total = 1\n-- note\ntotal = total + 2\n-- note\nprint(total)\n", "total",
     "total = total", "+",
     "identifier@0:17-0:22 | identifier@0:17-0:22 | identifier@0:17-0:22 | end "
     "assignment_statement@0:17-0:26",
     "assignment_statement@2:0-2:17 prev variable_declaration@0:11-0:26 next function_call@4:0-4:12 block "
     "chunk@0:0-5:0",
     "assignment_statement@2:0-2:17 prev variable_declaration@0:11-0:26 next function_call@4:0-4:12",
     R"({"kind":"binary_expression","range":{"start":{"line":2,"col":8},"end":{"line":2,"col":17}}})",
     "49-50 43-52 35-52 0-74"},
    {"python", "s = '😀'; total = 1\n# note\ntotal = total + 2\n# note\nprint(total)\n", "total",
     "total = total", "+",
     "identifier@0:10-0:15 | identifier@0:10-0:15 | identifier@0:10-0:15 | end assignment@0:10-0:19",
     "expression_statement@2:0-2:17 prev expression_statement@0:10-0:19 next expression_statement@4:0-4:12 "
     "block module@0:0-5:0",
     "expression_statement@2:0-2:17 prev expression_statement@0:10-0:19 next expression_statement@4:0-4:12",
     R"({"kind":"binary_operator","range":{"start":{"line":2,"col":8},"end":{"line":2,"col":17}}})",
     "41-42 35-44 27-44 0-65"},
    {"ruby", "s = '😀'; total = 1\n# note\ntotal = total + 2\n# note\nputs total\n", "total", "total = total",
     "+", "identifier@0:10-0:15 | identifier@0:10-0:15 | identifier@0:10-0:15 | end assignment@0:10-0:19",
     "assignment@2:0-2:17 prev assignment@0:10-0:19 next call@4:0-4:10 block program@0:0-5:0",
     "assignment@2:0-2:17 prev assignment@0:10-0:19 next call@4:0-4:10",
     R"({"kind":"binary","range":{"start":{"line":2,"col":8},"end":{"line":2,"col":17}}})",
     "41-42 35-44 27-44 0-63"},
    {"rust",
     "fn main() {\n    /* 😀 */ let total = 1;\n    // note\n    let b = total + 2;\n    // note\n"
     "    println!(\"{}\", b);\n}\n",
     "total", "let b", "+",
     "identifier@1:17-1:22 | identifier@1:17-1:22 | identifier@1:17-1:22 | end let_declaration@1:13-1:27",
     "let_declaration@3:4-3:22 prev let_declaration@1:13-1:27 next expression_statement@5:4-5:22 block "
     "block@0:10-6:1",
     "function_item@0:0-6:1 prev - next -",
     R"({"kind":"binary_expression","range":{"start":{"line":3,"col":12},"end":{"line":3,"col":21}}})",
     "70-71 64-73 56-74 10-111 0-111 0-112"},
    {"toml", "s = '😀' # total\ntotal = 1\n# note\nb = 2\n# note\nc = \"x\"\n", "total = 1", "b = 2", "2",
     "bare_key@1:0-1:5 | bare_key@1:0-1:5 | pair@1:0-1:9 | end document@0:0-6:0",
     "pair@3:0-3:5 prev pair@1:0-1:9 next pair@5:0-5:7 block document@0:0-6:0",
     "pair@3:0-3:5 prev pair@1:0-1:9 next pair@5:0-5:7",
     R"({"kind":"integer","range":{"start":{"line":3,"col":4},"end":{"line":3,"col":5}},"literal":"number"})",
     "38-39 34-39 0-55"},
    {"tsx", "/* 😀 */ let total: number = 1;\n// note\ntotal = total + 2;\n// note\nconsole.log(total);\n",
     "total", "total = total", "+",
     "identifier@0:13-0:18 | identifier@0:13-0:18 | identifier@0:13-0:18 | end :@0:18-0:19",
     "expression_statement@2:0-2:18 prev lexical_declaration@0:9-0:31 next expression_statement@4:0-4:19 "
     "block program@0:0-5:0",
     "expression_statement@2:0-2:18 prev lexical_declaration@0:9-0:31 next expression_statement@4:0-4:19",
     R"({"kind":"binary_expression","range":{"start":{"line":2,"col":8},"end":{"line":2,"col":17}}})",
     "54-55 48-57 40-57 40-58 0-87"},
    {"typescript",
     "/* 😀 */ let total: number = 1;\n// note\ntotal = total + 2;\n// note\nconsole.log(total);\n", "total",
     "total = total", "+",
     "identifier@0:13-0:18 | identifier@0:13-0:18 | identifier@0:13-0:18 | end :@0:18-0:19",
     "expression_statement@2:0-2:18 prev lexical_declaration@0:9-0:31 next expression_statement@4:0-4:19 "
     "block program@0:0-5:0",
     "expression_statement@2:0-2:18 prev lexical_declaration@0:9-0:31 next expression_statement@4:0-4:19",
     R"({"kind":"binary_expression","range":{"start":{"line":2,"col":8},"end":{"line":2,"col":17}}})",
     "54-55 48-57 40-57 40-58 0-87"},
    {"yaml", "s: '😀' # x\ntotal: 1\nb: [2, 3]\n", "total", "b:", "3",
     "string_scalar@1:0-1:5 | string_scalar@1:0-1:5 | string_scalar@1:0-1:5 | end :@1:5-1:6",
     "document@0:0-3:0 prev - next - block stream@0:0-3:0", "document@0:0-3:0 prev - next -",
     R"({"kind":"integer_scalar","range":{"start":{"line":2,"col":7},"end":{"line":2,"col":8}},"literal":"number"})",
     "28-29 24-30 21-30 0-31"},
};

// Runs the four kinds of query on one parsed context per fixture. The checks are non-fatal, so one
// wrong answer does not hide the others of the same grammar.
TEST(SyntaxPositions, EachGrammarAnswersTheNodeStatementAndExpression) {
    for (const auto& f : kFixtures) {
        SCOPED_TRACE(std::string(f.grammar));
        const auto context = parsed(f.grammar, f.text);
        const auto t = byte_of(f.text, f.token);
        // A length in bytes, which fits the byte offset it is added to.
        const auto n = static_cast<std::uint32_t>(f.token.size());
        // The middle probe lands inside the token: for "total" it is t + 5 / 2 = t + 2. The
        // whole-token probe may need a larger node, as in TOML, where "total = 1" is a pair
        // although its start is a bare_key. At the end the answer is whatever holds the next byte:
        // "(" in C, but the variable_declarator in JavaScript, where a space follows the name.
        EXPECT_EQ(node_summary(*context, t, t) + " | " + node_summary(*context, t + n / 2, t + n / 2) +
                      " | " + node_summary(*context, t, t + n) + " | end " +
                      node_summary(*context, t + n, t + n),
                  f.node);
        // One call answers both comparisons below, since the statement and the declaration are
        // looked up from the same offset.
        const auto s = statement_context(*context, byte_of(f.text, f.statement));
        EXPECT_EQ(described(s.statement) + " prev " + described(s.prev_statement) + " next " +
                      described(s.next_statement) + " block " + described(s.block),
                  f.statement_answer);
        EXPECT_EQ(described(s.declaration) + " prev " + described(s.prev_declaration) + " next " +
                      described(s.next_declaration),
                  f.declaration_answer);
        const auto e = byte_of(f.text, f.expression);
        // With an empty range on an operator the answer is the expression around it, not the
        // operator token: "+" in the C row gives the binary_expression at columns 6 to 11.
        EXPECT_EQ(expression_json(expression_at(*context, e, e)), f.expression_answer);
        std::string chain;
        // enclosing_ranges expects a UTF-16 offset, so the byte offset is converted through the
        // context's index first. In the C row "+" is at byte 60 but at unit 58; passing 60
        // unconverted would start the chain at "2".
        for (const auto& r : enclosing_ranges(*context, utf16_range(context->index, e, e).from))
            chain += (chain.empty() ? "" : " ") + std::to_string(r.from) + "-" + std::to_string(r.to);
        EXPECT_EQ(chain, f.enclosing);
    }
}

TEST(SyntaxPositions, TheNodeHangsInItsTreeWithItsField) {
    const std::string text = "fn main() {\n    let x = 1;\n}\n";
    const auto context = parsed("rust", text);
    // The function's name sits under "name", one level below the top.
    const auto name = node_at_range(*context, 3, 7);
    // Fatal, because the optional is dereferenced on the following lines.
    ASSERT_TRUE(name);
    EXPECT_EQ(name->kind, "identifier");
    EXPECT_EQ(name->field, "name");
    EXPECT_EQ(name->parent_kind, "function_item");
    // Ancestors run from the nearest outwards and end with the root, so the parent is at index 0.
    ASSERT_EQ(name->ancestors.size(), 2u);
    EXPECT_EQ(name->ancestors[0].kind, "function_item");
    EXPECT_EQ(name->ancestors[1].kind, "source_file");
    // The root hangs under no parent and so has no field either.
    EXPECT_FALSE(name->ancestors[1].field);
    // The top-level node: one ancestor, the root.
    const auto top = node_at_range(*context, 0, static_cast<std::uint32_t>(text.size() - 1));
    ASSERT_TRUE(top);
    EXPECT_EQ(top->kind, "function_item");
    EXPECT_EQ(top->parent_kind, "source_file");
    EXPECT_EQ(top->ancestors.size(), 1u);
    // Only the root spans the whole text: no parent, no field, no ancestors.
    const auto root = node_at_range(*context, 0, static_cast<std::uint32_t>(text.size()));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->kind, "source_file");
    EXPECT_FALSE(root->parent_kind);
    EXPECT_TRUE(root->ancestors.empty());
    // An empty range on a token boundary: the anonymous ";".
    const auto semicolon = node_at_range(*context, byte_of(text, ";"), byte_of(text, ";"));
    ASSERT_TRUE(semicolon);
    EXPECT_EQ(semicolon->kind, ";");
    // Anonymous tokens are valid answers, so a caller that wants a named node has to look at this
    // flag.
    EXPECT_FALSE(semicolon->named);
    EXPECT_FALSE(semicolon->field);
    // A range whose start lies after its end gives no answer, for the node query and for the
    // expression query alike.
    EXPECT_FALSE(node_at_range(*context, 5, 4));
    EXPECT_FALSE(expression_at(*context, 5, 4));
}

TEST(SyntaxPositions, TheNodeAnswerAsWritten) {
    // The parse still yields a tree for broken input. In the expected text "error" marks the ERROR
    // node itself, while "hasError" also holds for the module above it, whose own "error" is
    // false.
    const auto context = parsed("python", "x = (1\n");
    const auto node = node_at_range(*context, 0, 0);
    // An unclosed parenthesis: the name's parent is the error node, under no field.
    EXPECT_EQ(
        node_at_json(node),
        R"({"kind":"identifier","range":{"start":{"line":0,"col":0},"end":{"line":0,"col":1}},"named":true,)"
        R"("parentKind":"ERROR","ancestors":[)"
        R"({"kind":"ERROR","range":{"start":{"line":0,"col":0},"end":{"line":0,"col":6}},"named":true,)"
        R"("error":true,"missing":false,"hasError":true},)"
        R"({"kind":"module","range":{"start":{"line":0,"col":0},"end":{"line":1,"col":0}},"named":true,)"
        R"("error":false,"missing":false,"hasError":true}]})");
    // Here the parent is a real assignment, so a "field" key appears between parentKind and
    // ancestors; under the error node above the key is left out rather than written as null.
    // Comparing just the beginning keeps the ancestors out of this check.
    const auto valid = parsed("python", "x = f(1)\n");
    EXPECT_TRUE(
        node_at_json(node_at_range(*valid, 0, 1))
            .starts_with(
                R"({"kind":"identifier","range":{"start":{"line":0,"col":0},"end":{"line":0,"col":1}},)"
                R"("named":true,"parentKind":"assignment","field":"left","ancestors":[)"));
    EXPECT_EQ(node_at_json(std::nullopt), "null");
    // An empty context still writes each of its keys with null, unlike a missing node, which is
    // null as a whole.
    EXPECT_EQ(statement_json({}),
              R"({"statement":null,"prevStatement":null,"nextStatement":null,"block":null,)"
              R"("declaration":null,"prevDeclaration":null,"nextDeclaration":null})");
    // The answer is built by hand, so this checks the writer alone, without a parse. A class of
    // string adds the "literal" key, which the identifier and operator answers elsewhere do not
    // have.
    EXPECT_EQ(
        expression_json(ExpressionAt{"string", {{0, 1}, {0, 4}}, LiteralClass::string}),
        R"({"kind":"string","range":{"start":{"line":0,"col":1},"end":{"line":0,"col":4}},"literal":"string"})");
    EXPECT_EQ(expression_json(std::nullopt), "null");
}

// Covers positions that the fixtures do not reach: white space around statements, an empty line,
// nested members and the space before any code.
TEST(SyntaxPositions, TheStatementAroundAPosition) {
    struct Case {
        std::string_view name;
        std::string_view grammar;
        std::string_view text;
        // The first occurrence of this text is the base of the offset.
        std::string_view at;
        // Bytes added to that base, to reach white space that could not be searched for
        // unambiguously. In the first row "1;" starts at column 12, so 4 more gives column 16, the
        // last of the three trailing spaces, and the let that ends at 14 is still the answer.
        std::uint32_t past = 0;
        std::string_view statement;
        std::string_view declaration;
    };
    // White space on a statement's own line belongs to that statement, whether before or after it,
    // but an empty line does not: there the answer moves out to the function, with the source file
    // as its block. In the impl row the previous declaration is the method a, found across a
    // comment, while "struct S" outside the impl does not count. Before the first token there is
    // nothing to answer, not even a block.
    const Case cases[] = {
        {"trailing white space after a let", "rust", "fn f() {\n    let a = 1;   \n    a\n}\n", "1;", 4,
         "let_declaration@1:4-1:14 prev - next identifier@2:4-2:5 block block@0:7-3:1",
         "function_item@0:0-3:1 prev - next -"},
        {"leading white space", "rust", "fn f() {\n    let a = 1;\n    a\n}\n", "    let", 1,
         "let_declaration@1:4-1:14 prev - next identifier@2:4-2:5 block block@0:7-3:1",
         "function_item@0:0-3:1 prev - next -"},
        {"an empty line in a body is the block's", "rust", "fn f() {\n    let a = 1;\n\n    a\n}\n", "\n\n",
         1, "function_item@0:0-4:1 prev - next - block source_file@0:0-5:0",
         "function_item@0:0-4:1 prev - next -"},
        {"a method in an impl", "rust",
         "struct S;\nimpl S {\n    fn a() {}\n    // x\n    fn b() { 1; }\n}\n", "1;", 0,
         "expression_statement@4:13-4:15 prev - next - block block@4:11-4:17",
         "function_item@4:4-4:17 prev function_item@2:4-2:13 next -"},
        {"a python method", "python",
         "class A:\n    def a(self):\n        pass\n    def b(self):\n        return 1\n", "return", 0,
         "return_statement@4:8-4:16 prev - next - block block@4:8-4:16",
         "function_definition@3:4-4:16 prev function_definition@1:4-2:12 next -"},
        {"a ruby method", "ruby", "class A\n  def a\n  end\n  def b\n    1\n  end\nend\n", "1\n", 0,
         "integer@4:4-4:5 prev - next - block body_statement@4:4-4:5",
         "method@3:2-5:5 prev method@1:2-2:5 next -"},
        {"before the first token", "rust", "\n\nfn f() {}\n", "\n", 0, "- prev - next - block -",
         "- prev - next -"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        const auto context = parsed(c.grammar, c.text);
        // The parsed text and the case's text have the same bytes, so an offset found in one is
        // valid in the other.
        const auto s = statement_context(*context, byte_of(c.text, c.at) + c.past);
        EXPECT_EQ(described(s.statement) + " prev " + described(s.prev_statement) + " next " +
                      described(s.next_statement) + " block " + described(s.block),
                  c.statement);
        // For a nested member the declaration's siblings come from the class or impl body, which
        // is why they are compared apart from the statement's siblings in the function's block.
        EXPECT_EQ(described(s.declaration) + " prev " + described(s.prev_declaration) + " next " +
                      described(s.next_declaration),
                  c.declaration);
    }
}

// Selects a single byte and expects the whole expression around it. Selecting the "h" of "hi"
// gives the string literal with its quotes, columns 11 to 15, and selecting the "1" of 12 gives
// the full number, columns 4 to 6.
TEST(SyntaxPositions, TheExpressionUnderASelection) {
    struct Case {
        std::string_view grammar;
        std::string_view text;
        // Just the first byte of this text is selected; the rest serves to find the place.
        std::string_view at;
        std::string_view answer;
    };
    const Case cases[] = {
        {"rust", "fn f() { let a = b + 1; }", "+",
         R"({"kind":"binary_expression","range":{"start":{"line":0,"col":17},"end":{"line":0,"col":22}}})"},
        {"rust", "fn f() { g(\"hi\"); }", "hi",
         R"({"kind":"string_literal","range":{"start":{"line":0,"col":11},"end":{"line":0,"col":15}},"literal":"string"})"},
        {"rust", "fn f() { /* note */ }", "note",
         R"({"kind":"block_comment","range":{"start":{"line":0,"col":9},"end":{"line":0,"col":19}},"literal":"comment"})"},
        {"rust", "fn f() { value; }", "value",
         R"({"kind":"identifier","range":{"start":{"line":0,"col":9},"end":{"line":0,"col":14}}})"},
        {"python", "x = 12\n", "12",
         R"({"kind":"integer","range":{"start":{"line":0,"col":4},"end":{"line":0,"col":6}},"literal":"number"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const auto context = parsed(c.grammar, c.text);
        const auto from = byte_of(c.text, c.at);
        // The range is one byte wide, in contrast to the empty ranges used with the fixtures, so
        // both forms of the query are covered.
        EXPECT_EQ(expression_json(expression_at(*context, from, from + 1)), c.answer);
    }
}

TEST(SyntaxPositions, EveryGrammarNameHasItsStatementRow) {
    // Compares addresses, not contents: both names have to lead to the same stored list, and an
    // equal copy would fail.
    EXPECT_EQ(statement_kinds("tsx").statement_blocks.data(),
              statement_kinds("javascript").statement_blocks.data());
    // These names, down to one that stands for no grammar in these tests, must still get a usable
    // row. It is recognised by kinds that the Rust row, checked below, does not share.
    for (const auto* name : {"css", "html", "json", "toml", "yaml", "elsewhere"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(has_kind(statement_kinds(name).statement_blocks, "statements"));
        EXPECT_TRUE(has_kind(statement_kinds(name).declaration_containers, "interface_body"));
    }
    EXPECT_TRUE(has_kind(statement_kinds("ruby").class_like_parents, "singleton_class"));
    // Shows that Rust has a row of its own: "statements" is in the row that the names in the loop
    // get, so finding it here would mean that Rust had fallen through to that one.
    EXPECT_FALSE(has_kind(statement_kinds("rust").statement_blocks, "statements"));
}

}  // namespace
}  // namespace tarnwick::editor::syntax
