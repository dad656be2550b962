// The outline by each grammar's rules and the flat symbols the index keeps: names from fields,
// declarators, headers and first children, methods inside types, containers, and the depth cap.
#include <gtest/gtest.h>

#include "syntax/outline.h"

namespace tarnwick::editor::syntax {
namespace {

// Parses short texts with real grammars and compares the symbols found with expected strings.
// outline_of turns a grammar name and a text into the tree that document_outline gives, and sketch
// prints that tree by recursion, so one string comparison covers names, kinds, order and nesting.
// flat does the same for the list from file_symbols, which takes the grammar and the text directly
// and gives a container name in place of children. Further tests pin exact ranges, the JSON form,
// empty names and the depth cap.
std::vector<OutlineSymbol> outline_of(std::string_view grammar, std::string_view text) {
    const auto context = parse_syntax_context(*grammar_by_name(grammar), std::string(text));
    EXPECT_NE(context, nullptr);
    // The check above does not end the function, since gtest's fatal ASSERT macros need a void
    // return type. A null context therefore yields an empty outline here instead of being
    // dereferenced.
    return context ? document_outline(*context) : std::vector<OutlineSymbol>{};
}

// "kind name" per symbol, children indented under their parent.
std::string sketch(const std::vector<OutlineSymbol>& symbols, std::string indent = "") {
    std::string out;
    for (const auto& symbol : symbols) {
        // The kind's numeric value is the index into the name table, so the table's order has to
        // follow the enum's.
        out += indent + std::string(kSymbolKindNames[static_cast<std::size_t>(symbol.kind)]) + " " +
               symbol.name + "\n";
        out += sketch(symbol.children, indent + "  ");
    }
    return out;
}

// A symbol with no container prints "-", as in "struct Point in -", which keeps a missing
// container apart from a named one.
std::string flat(const std::vector<Symbol>& symbols) {
    std::string out;
    for (const auto& symbol : symbols)
        out += std::string(kSymbolKindNames[static_cast<std::size_t>(symbol.kind)]) + " " + symbol.name +
               " in " + symbol.container.value_or("-") + "\n";
    return out;
}

TEST(SyntaxOutline, EachGrammarNamesItsDeclarations) {
    struct Case {
        std::string_view name;
        std::string_view grammar;
        std::string_view text;
        std::string_view outline;
    };
    // Several rows pin what is left out as well as what is found: the bodiless "struct fwd;" and
    // the plain "const n = 2" give no line, while "int *make" is named make without its star.
    const Case cases[] = {
        {"rust impl of a trait and of a type", "rust",
         "struct Point { x: i32 }\nimpl Display for Point {\n    fn fmt(&self) {}\n}\nimpl Point {\n    fn "
         "new() {}\n}\n",
         "struct Point\n  field x\nimpl Display for Point\n  method fmt\nimpl Point\n  method new\n"},
        {"python class inside a function", "python",
         "def outer():\n    class Inner:\n        def m(self):\n            pass\n    def helper():\n        "
         "pass\n",
         "function outer\n  class Inner\n    method m\n  function helper\n"},
        {"c struct with and without a body, a pointer function", "c",
         "struct fwd;\nstruct point { int x; };\nint *make(void) { return 0; }\n#define MAX 3\n",
         "struct point\nfunction make\nconstant MAX\n"},
        {"cpp member defined outside its class", "cpp", "namespace n {\nvoid Foo::bar() {}\n}\n",
         "namespace n\n  function Foo::bar\n"},
        {"javascript functions by value only", "javascript",
         "const f = () => 1;\nconst n = 2;\nclass A { m() {} }\n", "function f\nclass A\n  method m\n"},
        {"typescript interface and enum", "typescript",
         "interface Shape { area(): number; name: string }\nenum Color { Red }\ntype Id = string;\n",
         "interface Shape\n  method area\n  field name\nenum Color\ntype Id\n"},
        {"json keys lose their quotes", "json", "{\"a\": {\"b\": 1}, \"'c'\": 2}\n",
         "key a\n  key b\nkey c\n"},
        {"toml tables hold their keys", "toml", "top = 1\n[a.b]\nx = 1\n", "key top\nsection a.b\n  key x\n"},
        {"css selectors up to the brace, first line only", "css",
         "a:hover {\n  color: red;\n}\nh1,\nh2 { margin: 0; }\n", "section a:hover\nsection h1,\n"},
        {"go method and type", "go", "package p\ntype T struct { f int }\nfunc (t T) M() {}\n",
         "type T\n  field f\nmethod M\n"},
        {"ruby class and methods", "ruby", "class A\n  def m\n  end\n  def self.s\n  end\nend\n",
         "class A\n  method m\n  method s\n"},
        {"html has no rules", "html", "<div></div>\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(sketch(outline_of(c.grammar, c.text)), c.outline);
    }
}

TEST(SyntaxOutline, RangesAndTheirJson) {
    const auto outline = outline_of("rust", "impl Point {\n    fn new() {}\n}\n");
    ASSERT_EQ(outline.size(), 1u);
    EXPECT_EQ(
        outline_json(outline),
        R"([{"name":"Point","kind":"impl","range":{"start":{"line":0,"col":0},"end":{"line":2,"col":1}},)"
        R"("selectionRange":{"start":{"line":0,"col":5},"end":{"line":0,"col":10}},"children":[)"
        R"({"name":"new","kind":"method","range":{"start":{"line":1,"col":4},"end":{"line":1,"col":15}},)"
        R"("selectionRange":{"start":{"line":1,"col":7},"end":{"line":1,"col":10}},"children":[]}]}])");
    // Names are escaped as JSON strings.
    EXPECT_EQ(outline_json(outline_of("json", "{\"a\\\"b\": 1}")).substr(0, 18), R"([{"name":"a\\\"b",)");
    // The header source selects the whole rule.
    const auto css = outline_of("css", "p { }\n");
    // Fatal, because css[0] is read next and would be out of bounds on an empty outline.
    ASSERT_EQ(css.size(), 1u);
    EXPECT_EQ(css[0].selection_range, css[0].range);
}

TEST(SyntaxOutline, TheIndexFlattensWithContainers) {
    struct Case {
        std::string_view grammar;
        std::string_view text;
        std::string_view symbols;
    };
    // An impl gives no symbol of its own here, yet its methods carry the bare type name: fmt is
    // "in Point", not "in Display for Point". The container is the nearest one, so m is in Inner
    // rather than outer. JSON and TOML texts give nothing, though both have an outline.
    const Case cases[] = {
        {"rust",
         "struct Point { x: i32 }\nimpl Display for Point {\n    fn fmt(&self) {}\n}\nimpl Point {\n    fn "
         "new() {}\n}\n",
         "struct Point in -\nfield x in Point\nmethod fmt in Point\nmethod new in Point\n"},
        {"python", "def outer():\n    class Inner:\n        def m(self):\n            pass\n",
         "function outer in -\nclass Inner in outer\nmethod m in Inner\n"},
        {"json", "{\"a\": {\"b\": 1}}\n", ""},
        {"toml", "[server]\nport = 1\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.grammar));
        EXPECT_EQ(flat(file_symbols(*grammar_by_name(c.grammar), c.text)), c.symbols);
    }
    // The index's symbol range is the name's.
    const auto symbols = file_symbols(*grammar_by_name("rust"), "fn main() {}\n");
    ASSERT_EQ(symbols.size(), 1u);
    EXPECT_EQ(symbols[0].range, (Range{{0, 3}, {0, 7}}));
}

TEST(SyntaxOutline, AnEmptyNameIsNoSymbolAndTheWalkGoesOn) {
    // The outer key is empty once its quotes go; its pairs are still found, at its own level. A key
    // of one space is a name.
    EXPECT_EQ(sketch(outline_of("json", "{\"\": {\"in\": 1}}\n")), "key in\n");
    // The expected line has two spaces after "key": the separator and the name itself.
    EXPECT_EQ(sketch(outline_of("json", "{\" \": 1}\n")), "key  \n");
}

TEST(SyntaxOutline, SymbolsDeeperThanTheCapAreLeftOut) {
    // k0 … k140 nested, each beside a sibling s<i> at its own level.
    constexpr int kLevels = 140;
    // For i = 0 the loop adds {"s0": 1, "k0": and the next object becomes the value of k0. The
    // innermost k gets the value 1, and the last loop closes one brace per level.
    std::string text;
    for (int i = 0; i < kLevels; ++i)
        text += "{\"s" + std::to_string(i) + "\": 1, \"k" + std::to_string(i) + "\": ";
    text += "1";
    for (int i = 0; i < kLevels; ++i) text += "}";
    const auto outline = outline_of("json", text);
    // Walks down by pointer into outline, which must stay alive and unchanged until the loop ends.
    const std::vector<OutlineSymbol>* level = &outline;
    int depth = 0;
    for (; !level->empty(); ++depth) {
        // Fatal, since both elements are read below. It also shows that the deepest level kept
        // still holds both siblings; its k merely has no children, which ends the loop.
        ASSERT_EQ(level->size(), 2u) << depth;
        EXPECT_EQ((*level)[0].name, "s" + std::to_string(depth));
        level = &(*level)[1].children;
    }
    // Levels 0 to 128 below the top: 129 levels of symbols.
    EXPECT_EQ(depth, static_cast<int>(kMaxOutlineDepth) + 1);
}

}  // namespace
}  // namespace tarnwick::editor::syntax
