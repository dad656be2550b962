// Where each name is bound: hoisting, block and comprehension scopes, `global`, shadowing, match
// arms and short declarations, the cap on pattern depth, and the locals and identifier answers.
#include <gtest/gtest.h>

#include "syntax/locals.h"

namespace tarnwick::editor::syntax::scopes_test {
namespace {

// Parses small programs and checks which definition each name resolves to. parsed() gives a
// context, at() turns a piece of the source into a byte offset, and binding() runs the analysis
// and puts its answer for that offset into a short string that the case table can spell out.
// Positions in these strings and in the JSON are zero-based lines and columns. The last test goes
// through locals_at(), which answers for an offset, and identifiers_named(), which answers for a
// name.
std::unique_ptr<SyntaxContext> parsed(std::string_view grammar, std::string text) {
    // The grammar name has to be one that grammar_by_name() knows, as its result is used
    // unchecked.
    auto context = parse_syntax_context(*grammar_by_name(grammar), std::move(text));
    EXPECT_NE(context, nullptr) << grammar;
    return context;
}

// nth counts from 0, so 1 is the second occurrence. Each search starts one byte after the start of
// the last match, so matches may overlap.
std::uint32_t at(std::string_view text, std::string_view needle, std::size_t nth = 0) {
    std::size_t found = text.find(needle);
    while (nth-- > 0) found = text.find(needle, found + 1);
    EXPECT_NE(found, std::string_view::npos) << needle;
    return static_cast<std::uint32_t>(found);
}

std::string place(const LineIndex& index, std::uint32_t byte) {
    const auto [line, col] = byte_to_line_col(index, byte);
    return std::to_string(line) + ":" + std::to_string(col);
}

// What the occurrence at the byte resolves to: "definition in <scope kind start>", the start of
// the definition it resolves to, or "unresolved".
std::string binding(const SyntaxContext& context, std::uint32_t byte) {
    // The entry found next points into entries, so the vector has to stay alive while the entry is
    // read.
    const auto entries = analyse_locals(context);
    const auto* entry = entry_at(entries, byte);
    if (entry == nullptr) return "nothing";
    // A definition is answered by the start of its scope, which shows how far the name reaches:
    // for var v in a nested block that is 0:0, the function, and not 1:2, the block.
    if (entry->role == IdentifierRole::definition)
        return "definition in " + place(context.index, entry->scope->start);
    // The role keeps apart a reference that found no definition and a plain name, as in java,
    // whose grammar has no locals rules.
    if (!entry->definition) return std::string(role_name(entry->role)) + " unresolved";
    return "-> " + place(context.index, entry->definition->start);
}

TEST(SyntaxScopes, EachLanguageBindsItsNames) {
    struct Use {
        std::string_view needle;
        std::size_t nth;
        std::string_view bound;
    };
    struct Case {
        std::string_view name;
        std::string_view grammar;
        std::string_view text;
        std::vector<Use> uses;
    };
    // The expected columns can be counted off the text. In y = [x for x in range(3)] the bracket
    // is at column 4 and the second x at 11, so the first x resolves to 1:11 although it stands
    // before it, while print(x) goes to 0:0, outside. In the Rust shadowing case a use takes the
    // latest let above it: the first a; goes to 1:8, the second to 3:8.
    const Case cases[] = {
        {"var leaves its block, let does not",
         "javascript",
         "function g() {\n  {\n    var v = 1;\n    let l = 2;\n  }\n  v; l;\n}\n",
         {{"v =", 0, "definition in 0:0"},
          {"l =", 0, "definition in 1:2"},
          {"v;", 0, "-> 2:8"},
          {"l;", 0, "reference unresolved"}}},
        {"var in a for loop", "typescript", "for (var i = 0; i < 2; i++) {}\ni;\n", {{"i;", 0, "-> 0:9"}}},
        {"a comprehension's own scope",
         "python",
         "x = 1\ny = [x for x in range(3)]\nprint(x)\n",
         {{"x for", 0, "-> 1:11"}, {"x in", 0, "definition in 1:4"}, {"x)", 0, "-> 0:0"}}},
        {"global",
         "python",
         "count = 0\ndef bump():\n    global count\n    count = count + 1\n",
         {{"count", 1, "-> 0:0"}, {"count", 2, "-> 0:0"}, {"count", 3, "-> 0:0"}}},
        {"nonlocal",
         "python",
         "def outer():\n    n = 0\n    def inner():\n        nonlocal n\n        n = 1\n    return n\n",
         {{"n = 1", 0, "-> 1:4"}, {"n\n", 1, "-> 1:4"}}},
        {"shadowing by let",
         "rust",
         "fn main() {\n    let a = 1;\n    let b = a;\n    let a = 2;\n    let c = a;\n}\n",
         {{"a;", 0, "-> 1:8"}, {"a;", 1, "-> 3:8"}, {"a = 2", 0, "definition in 0:10"}}},
        {"match arms",
         "rust",
         "fn f(v: Option<u8>) -> u8 {\n    match v {\n        Some(x) => x,\n        x => 0,\n    }\n}\n",
         {{"x)", 0, "definition in 2:8"},
          {"x,", 0, "-> 2:13"},
          {"x =>", 0, "definition in 3:8"},
          {"Some", 0, "reference unresolved"},
          {"v {", 0, "-> 0:5"}}},
        {"a short declaration in an if",
         "go",
         "package main\n\nfunc f() {\n\tif v := g(); v > 0 {\n\t\tprintln(v)\n\t}\n\tprintln(v)\n}\n",
         {{"v :=", 0, "definition in 3:1"},
          {"v > 0", 0, "-> 3:4"},
          {"v)", 0, "-> 3:4"},
          {"v)", 1, "reference unresolved"}}},
        {"no rules: every name is a name",
         "java",
         "class A { int a; int b = a; }\n",
         {{"a;", 0, "name unresolved"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        const auto context = parsed(c.grammar, std::string(c.text));
        for (const auto& use : c.uses) {
            SCOPED_TRACE(std::string(use.needle));
            // at() searches the same bytes that were parsed, so its offset holds in the tree.
            EXPECT_EQ(binding(*context, at(c.text, use.needle, use.nth)), use.bound);
        }
    }
}

TEST(SyntaxScopes, PatternsBindAtAnyBreadthButOnlySoDeep) {
    // 5,000 names side by side: each one level down, all of them bound.
    std::string flat = "let [";
    for (int i = 0; i < 5000; ++i) flat += (i ? ", n" : "n") + std::to_string(i);
    flat += "] = list;\n";
    const auto wide = parsed("javascript", flat);
    std::size_t definitions = 0;
    // The comparison adds 1 or 0. list is a use, so it does not enter the count.
    for (const auto& entry : analyse_locals(*wide)) definitions += entry.role == IdentifierRole::definition;
    EXPECT_EQ(definitions, 5000u);
    // One name nested in as many patterns as the climb takes is bound; one level more, it is not.
    for (const auto& [levels, bound] :
         {std::pair{kMaxPatternLevels, true}, std::pair{kMaxPatternLevels + 1, false}}) {
        SCOPED_TRACE(levels);
        const std::string text =
            "let " + std::string(levels, '[') + "deep" + std::string(levels, ']') + " = list;\n";
        const auto context = parsed("javascript", text);
        const auto entries = analyse_locals(*context);
        const auto* deep = entry_at(entries, static_cast<std::uint32_t>(text.find("deep")));
        // The name is listed at either depth; past the limit it loses the role of definition but
        // not its entry.
        ASSERT_NE(deep, nullptr);
        EXPECT_EQ(deep->role == IdentifierRole::definition, bound);
    }
}

TEST(SyntaxScopes, TheAnswersAtAnOffsetAndByName) {
    const std::string text = "fn main() {\n    let total = 1;\n    let a = total+total;\n    other\n}\n";
    // The block opens at 0:10 and closes at 4:1, which is the scope in the answers below; total is
    // defined at 1:8 and used at 2:12 and 2:18.
    const auto context = parsed("rust", text);
    // On a use: the binding's uses, itself included, the definition not.
    EXPECT_EQ(locals_json(locals_at(*context, at(text, "total", 1))),
              R"({"name":"total","definition":{"start":{"line":1,"col":8},"end":{"line":1,"col":13}},)"
              R"("scope":{"start":{"line":0,"col":10},"end":{"line":4,"col":1}},"references":[)"
              R"({"start":{"line":2,"col":12},"end":{"line":2,"col":17}},)"
              R"({"start":{"line":2,"col":18},"end":{"line":2,"col":23}}]})");
    // Just after a name that an operator follows.
    EXPECT_EQ(locals_at(*context, at(text, "+")).references.size(), 2u);
    // An unresolved name: no definition, no scope.
    EXPECT_EQ(locals_json(locals_at(*context, at(text, "other"))),
              R"({"name":"other","references":[{"start":{"line":3,"col":4},"end":{"line":3,"col":9}}]})");
    // The second of two spaces touches nothing.
    EXPECT_EQ(locals_json(locals_at(*context, at(text, "    let") + 1)), R"({"references":[]})");
    // By name, the definition is listed along with the uses, in source order and each with its
    // role, where locals_json() keeps it apart from the references. The scope is the one the name
    // is bound in, so the uses repeat the definition's.
    EXPECT_EQ(
        identifiers_json(identifiers_named(*context, "total")),
        R"([{"range":{"start":{"line":1,"col":8},"end":{"line":1,"col":13}},"kind":"identifier","role":"definition",)"
        R"("scope":{"start":{"line":0,"col":10},"end":{"line":4,"col":1}}},)"
        R"({"range":{"start":{"line":2,"col":12},"end":{"line":2,"col":17}},"kind":"identifier","role":"reference",)"
        R"("scope":{"start":{"line":0,"col":10},"end":{"line":4,"col":1}}},)"
        R"({"range":{"start":{"line":2,"col":18},"end":{"line":2,"col":23}},"kind":"identifier","role":"reference",)"
        R"("scope":{"start":{"line":0,"col":10},"end":{"line":4,"col":1}}}])");
    // A name bound nowhere in the file has no scope.
    EXPECT_EQ(
        identifiers_json(identifiers_named(*context, "other")),
        R"([{"range":{"start":{"line":3,"col":4},"end":{"line":3,"col":9}},"kind":"identifier","role":"reference"}])");
    // An empty name matches nothing, just as an unknown one does; neither is an error.
    EXPECT_EQ(identifiers_json(identifiers_named(*context, "")), "[]");
    EXPECT_EQ(identifiers_json(identifiers_named(*context, "absent")), "[]");
    // A type name is listed, with the role "name".
    const auto typed = parsed("rust", "struct S { f: u8 }\nfn g(s: S) {}\n");
    const auto names = identifiers_named(*typed, "S");
    // The ASSERT guards the indexing below: entry 1 is the S in the parameter of g, after the
    // struct's own name.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1].kind, "type_identifier");
    EXPECT_EQ(names[1].role, IdentifierRole::name);
    // Without identifier kinds, nothing.
    const auto json = parsed("json", "{\"a\": 1}\n");
    // Byte 2 is the a inside the quotes, yet json has no identifier kinds, so neither a name nor a
    // definition is reported.
    EXPECT_EQ(locals_json(locals_at(*json, 2)), R"({"references":[]})");
}

}  // namespace
}  // namespace tarnwick::editor::syntax::scopes_test
