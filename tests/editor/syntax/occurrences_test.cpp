// Occurrences of the name at an offset: a binding's definition and uses, never a shadowing
// binding's; without a binding, the same text of the same kind. And the scope analysis beneath.
#include <gtest/gtest.h>

#include "syntax/locals.h"
#include "syntax/occurrences.h"

namespace tarnwick::editor::syntax {
namespace {

std::unique_ptr<SyntaxContext> names_of(std::string_view grammar, std::string_view text) {
    auto context = parse_syntax_context(*grammar_by_name(grammar), std::string(text));
    EXPECT_NE(context, nullptr);
    return context;
}

// The lines and columns of each occurrence, "line:col" (texts here are ASCII, one byte a unit).
std::vector<std::string> places(const SyntaxContext& context, std::uint32_t offset) {
    std::vector<std::string> out;
    for (const auto& range : occurrences_at(context, offset)) {
        const auto [line, col] = byte_to_line_col(context.index, range.from);
        out.push_back(std::to_string(line) + ":" + std::to_string(col));
    }
    return out;
}

std::uint32_t at(std::string_view text, std::string_view needle, std::size_t nth = 0) {
    std::size_t found = text.find(needle);
    while (nth-- > 0) found = text.find(needle, found + 1);
    return static_cast<std::uint32_t>(found);
}

TEST(SyntaxOccurrences, AShadowedNameMarksOnlyItsBindingsUses) {
    const std::string text =
        "fn main() {\n"
        "    let total = 1;\n"
        "    let a = total + total;\n"
        "    {\n"
        "        let total = 2;\n"
        "        let b = total;\n"
        "    }\n"
        "    total\n"
        "}\n";
    const auto context = names_of("rust", text);
    // On the first use: the definition, the second use and the last one; not itself, not the inner.
    EXPECT_EQ(places(*context, at(text, "total", 1)), (std::vector<std::string>{"1:8", "2:20", "7:4"}));
    // On the outer definition: its uses.
    EXPECT_EQ(places(*context, at(text, "total")), (std::vector<std::string>{"2:12", "2:20", "7:4"}));
    // On the inner definition: its one use.
    EXPECT_EQ(places(*context, at(text, "total", 3)), (std::vector<std::string>{"5:16"}));
    // Just after the identifier still finds it; the second of two spaces finds nothing.
    EXPECT_EQ(places(*context, at(text, "total", 4) + 5), (std::vector<std::string>{"4:12"}));
    EXPECT_EQ(places(*context, at(text, "    {") + 1), (std::vector<std::string>{}));
}

TEST(SyntaxOccurrences, WithoutABindingTheSameTextAndKind) {
    struct Case {
        std::string_view name;
        std::string_view grammar;
        std::string_view text;
        std::string_view on;
        std::vector<std::string> places;
    };
    const Case cases[] = {
        {"a field is not the identifier of its text", "rust", "fn f() { s.x + x + t.x }\n", ".x", {"0:21"}},
        {"java has no locals rules: every count",
         "java",
         "class A { int count; void f() { int count = 1; count++; } }\n",
         "count",
         {"0:36", "0:47"}},
        {"two object keys", "javascript", "const a = {k: 1};\nconst b = {k: 2};\n", "k", {"1:11"}},
        {"json has no identifiers", "json", "{\"a\": 1}\n", "a", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        const auto context = names_of(c.grammar, c.text);
        const auto offset = at(c.text, c.on) + (c.on.starts_with('.') ? 1 : 0);
        EXPECT_EQ(places(*context, offset), c.places);
    }
}

TEST(SyntaxLocals, DefinitionsScopesAndResolution) {
    const std::string text =
        "def f(p):\n"
        "    return p\n"
        "x = 1\n"
        "x = 2\n"
        "print(x)\n";
    const auto context = names_of("python", text);
    const auto entries = analyse_locals(*context);
    auto entry = [&](std::string_view needle, std::size_t nth = 0) {
        const auto start = at(text, needle, nth);
        const auto found = std::ranges::find(entries, start, &LocalEntry::start);
        EXPECT_NE(found, entries.end()) << needle;
        return *found;
    };
    // The parameter is defined in the function; its use resolves to it.
    EXPECT_EQ(entry("p").role, IdentifierRole::definition);
    EXPECT_EQ(entry("p").scope, (ByteRange{0, at(text, "\nx = 1")}));
    EXPECT_EQ(entry("p", 1).definition, (ByteRange{6, 7}));
    // The function's own name is hoisted to the module.
    EXPECT_EQ(entry("f(").role, IdentifierRole::definition);
    EXPECT_EQ(entry("f(").scope, (ByteRange{0, static_cast<std::uint32_t>(text.size())}));
    // A use after two definitions takes the later one; print resolves to nothing.
    const auto second = at(text, "x = 2");
    EXPECT_EQ(entry("x", 2).definition, (ByteRange{second, second + 1}));
    EXPECT_EQ(entry("print").role, IdentifierRole::reference);
    EXPECT_FALSE(entry("print").definition.has_value());
    EXPECT_EQ(role_name(IdentifierRole::definition), "definition");
}

TEST(SyntaxLocals, ANameInATuplePatternIsDefinedInItsBlock) {
    const std::string text = "fn f(t: (u8, u8)) {\n    let (a, b) = t;\n    a\n}\n";
    const auto context = names_of("rust", text);
    const auto entries = analyse_locals(*context);
    const auto block = at(text, "{\n");
    const auto a = std::ranges::find(entries, at(text, "a,"), &LocalEntry::start);
    ASSERT_NE(a, entries.end());
    EXPECT_EQ(a->role, IdentifierRole::definition);
    EXPECT_EQ(a->scope, (ByteRange{block, static_cast<std::uint32_t>(text.size() - 1)}));
    const auto use = std::ranges::find(entries, at(text, "a\n"), &LocalEntry::start);
    ASSERT_NE(use, entries.end());
    EXPECT_EQ(use->definition, (ByteRange{a->start, a->end}));
    // The parameter resolves in the function.
    const auto t = std::ranges::find(entries, at(text, "t;"), &LocalEntry::start);
    ASSERT_NE(t, entries.end());
    EXPECT_EQ(t->definition, (ByteRange{5, 6}));
}

TEST(SyntaxLocals, AHoistedFunctionIsFoundFromAboveIt) {
    const std::string text = "g();\nfunction g() {}\n";
    const auto context = names_of("javascript", text);
    const auto entries = analyse_locals(*context);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].definition, (ByteRange{14, 15}));
    EXPECT_EQ(entries[1].role, IdentifierRole::definition);
}

TEST(SyntaxLocals, ARenamingPatternBindsNoValueName) {
    // In {a: b} the b sits under the pair pattern's value field and stays a use.
    const auto context = names_of("javascript", "const {a: b} = o;\n");
    const auto entries = analyse_locals(*context);
    const auto b = std::ranges::find(entries, std::string("b"), &LocalEntry::name);
    ASSERT_NE(b, entries.end());
    EXPECT_EQ(b->role, IdentifierRole::reference);
}

}  // namespace
}  // namespace tarnwick::editor::syntax
