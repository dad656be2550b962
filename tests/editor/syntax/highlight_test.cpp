// Highlighting from the highlight queries: capture names to kinds, and the painted answers on small
// texts of each highlighted language.
#include <gtest/gtest.h>

#include "syntax/highlight.h"

namespace tarnwick::editor::syntax {
namespace {

TEST(SyntaxHighlightKinds, CaptureNamesLoseTheirLastPartUntilOneMatches) {
    struct Case {
        std::string_view name;
        std::optional<CaptureEffect> effect;
    };
    const Case cases[] = {
        {"keyword.function", CaptureEffect{false, HighlightKind::keyword}},
        {"punctuation.bracket", CaptureEffect{false, HighlightKind::punctuation}},
        {"function.method.call", CaptureEffect{false, HighlightKind::function_call}},
        {"function.definition", CaptureEffect{false, HighlightKind::function}},
        {"string.special.symbol", CaptureEffect{false, HighlightKind::atom}},
        {"string.special.path", CaptureEffect{false, HighlightKind::string_special}},
        {"comment.unused", CaptureEffect{false, HighlightKind::variable}},
        {"variable.parameter", CaptureEffect{false, HighlightKind::variable}},
        {"embedded", CaptureEffect{true, HighlightKind::keyword}},
        {"_x", std::nullopt},
        {"spell", std::nullopt},
        {"none.at.all", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(capture_kind(c.name), c.effect) << c.name;
    EXPECT_EQ(kHighlightKindNames[16], "selfVariable");
    EXPECT_EQ(kHighlightKindNames[23], "punctuation");
}

// "text=kind" for each range of an ASCII text (UTF-16 offsets are byte offsets there).
std::vector<std::string> painted(std::string_view grammar, std::string_view text) {
    static Highlighters highlighters;
    auto highlights = highlight_text(highlighters, grammar, text);
    std::vector<std::string> out;
    if (!highlights) return {"none"};
    EXPECT_EQ(highlights->kinds.size(), 24u);
    for (std::size_t i = 0; i + 2 < highlights->data.size() + 2 && i < highlights->data.size(); i += 3) {
        const auto from = highlights->data[i], to = highlights->data[i + 1];
        out.push_back(std::string(text.substr(from, to - from)) + "=" +
                      std::string(kHighlightKindNames.at(highlights->data[i + 2])));
    }
    return out;
}

using Runs = std::vector<std::string>;

TEST(SyntaxHighlights, EachHighlightedLanguageOnASmallText) {
    struct Case {
        std::string_view grammar;
        std::string_view text;
        Runs runs;
    };
    const Case cases[] = {
        // Neighbouring captures of one kind come out as one range.
        {"rust", "fn main() {}", {"fn=keyword", "main=functionCall", "()=punctuation", "{}=punctuation"}},
        // An early pattern's "property" wins over a later "function.method" of the same range.
        {"rust", "x.len()", {".=punctuation", "len=property", "()=punctuation"}},
        {"rust",
         "let s = \"a\\nb\";",
         {"let=keyword", "\"a=string", "\\n=escape", "b\"=string", ";=punctuation"}},
        // The space between two escapes is string, and white space alone is not reported.
        {"rust", "\"\\n \\t\"", {"\"=string", "\\n=escape", "\\t=escape", "\"=string"}},
        // The interpolation is cleared of the string; its markers are punctuation.
        {"hcl",
         "a = \"x${b}y\"\n",
         {"a=property", "==punctuation", "\"x=string", "${=punctuation", "b=variable", "}=punctuation",
          "y\"=string"}},
        {"hcl",
         "resource \"aws\" \"web\" {\n  n = f(1)\n}\n",
         {"resource=keyword", "\"=string", "aws=type", "\"=string", "\"=string", "web=type", "\"=string",
          "{=punctuation", "n=property", "==punctuation", "f=functionCall", "(=punctuation", "1=number",
          ")=punctuation", "}=punctuation"}},
        // Later Lua-tested patterns make types and constants of some variables.
        {"zig",
         "const Foo = MAX_LEN + foo;",
         {"const=keyword", "Foo=type", "==operator", "MAX_LEN=constant", "+=operator", "foo=variable",
          ";=punctuation"}},
        {"elixir",
         "def f(x), do: :ok",
         {"def=functionCall", "f=functionCall", "(=punctuation", "x=variable", "),=punctuation",
          "do: :ok=atom"}},
        {"nix",
         "{ a = 1; }",
         {"{=punctuation", "a=property", "==punctuation", "1=number", ";=punctuation", "}=punctuation"}},
        {"make",
         "all: main.o\n\tcc -o x $(OBJ)\n",
         {"all=macro", ":=punctuation", "$(=punctuation", "OBJ=constant", ")=punctuation"}},
        {"gdscript",
         "func _ready():\n\tvar MAX = self\n",
         {"func=keyword", "_ready=function", "():=punctuation", "var=keyword", "MAX=variable", "==operator",
          "self=selfVariable"}},
        {"gdscript",
         "@export var x = MAX_SPEED\n",
         {"@export=attribute", "var=keyword", "x=variable", "==operator", "MAX_SPEED=constant"}},
        {"graphql", "query { a }", {"none"}},
        {"python", "x = 1", {"none"}},
    };
    for (const auto& c : cases) EXPECT_EQ(painted(c.grammar, c.text), c.runs) << c.grammar << ": " << c.text;
}

TEST(SyntaxHighlights, OffsetsAfterAnEmojiCountItTwice) {
    Highlighters highlighters;
    // "/* 😀 */ fn": the comment is 11 units long (the emoji is two), fn follows a space.
    auto got = highlight_text(highlighters, "rust", "/* \xF0\x9F\x98\x80 */ fn");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->data, (std::vector<std::uint32_t>{0, 8, 8, 9, 11, 0}));
}

}  // namespace
}  // namespace tarnwick::editor::syntax
