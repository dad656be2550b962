// A document's colouring kept from version to version: each edit repaints only what it and the
// tree's changes touched, and the answer is always the one a fresh parse and a pass of the query
// over the whole tree give.
#include <gtest/gtest.h>

#include <random>

#include "editor/syntax/highlight.h"
#include "editor/syntax/tree_cache.h"

namespace tarnwick::editor::syntax {
namespace {

Highlighters& highlighters() {
    static Highlighters kept;
    return kept;
}

// A document edited in place, its tree and colouring kept as the editor keeps them.
class Edited {
public:
    Edited(std::string grammar, std::string text)
        : grammar_(std::move(grammar)), text_(std::move(text)), highlighter_(highlighters().get(grammar_)) {}

    // Replaces [from, to) with `insert` as one version; the colouring waits for `colour`.
    void edit(std::uint32_t from, std::uint32_t to, std::string_view insert) {
        std::vector<TSInputEdit> batch{edit_of(from, to, insert)};
        ++version_;
        trees_.record_edits(1, version_, batch);
        colourings_.record_edits(1, version_, batch);
    }
    // Several replacements in one version, each against the text the ones before it left.
    void edits(const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>>& changes) {
        std::vector<TSInputEdit> batch;
        for (const auto& [from, to, insert] : changes) batch.push_back(edit_of(from, to, insert));
        ++version_;
        trees_.record_edits(1, version_, batch);
        colourings_.record_edits(1, version_, batch);
    }
    // A version whose edits nobody heard of.
    void replace_unseen(std::string text) {
        text_ = std::move(text);
        ++version_;
    }

    // The kept colouring, with how much of the text the query ran over.
    Highlights colour() {
        auto tree = trees_.parse(1, version_, grammar_, highlighter_->language, text_);
        EXPECT_TRUE(tree.has_value());
        return colourings_.highlight(1, version_, grammar_, *highlighter_, **tree, text_);
    }
    // What a fresh parse coloured whole gives.
    std::vector<std::uint32_t> fresh() const {
        auto tree = parse_whole_text(highlighter_->language, text_);
        return highlight_tree(*highlighter_, **tree, text_).data;
    }
    const std::string& text() const { return text_; }

private:
    TSPoint point_at(std::uint32_t byte) const {
        TSPoint at{0, 0};
        for (std::uint32_t i = 0; i < byte; ++i) {
            if (text_[i] == '\n')
                at = {at.row + 1, 0};
            else
                ++at.column;
        }
        return at;
    }
    TSInputEdit edit_of(std::uint32_t from, std::uint32_t to, std::string_view insert) {
        TSInputEdit edit{from,           to,           static_cast<std::uint32_t>(from + insert.size()),
                         point_at(from), point_at(to), {}};
        text_.replace(from, to - from, insert);
        edit.new_end_point = point_at(edit.new_end_byte);
        return edit;
    }

    std::string grammar_;
    std::string text_;
    std::shared_ptr<const Highlighter> highlighter_;
    SyntaxTreeCache trees_;
    HighlightCache colourings_;
    std::uint32_t version_ = 0;
};

std::string rust_text() {
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "/// Doc " + std::to_string(i) + ".\nfn f" + std::to_string(i) +
                "(x: u32) -> u32 {\n    let s = \"a\\n\";\n    MAX + x.len() // note\n}\n\n";
    return text;
}

TEST(SyntaxColourings, AnEditRepaintsWhatItTouchedAndAnswersAsTheWholePass) {
    struct Case {
        const char* what;
        std::uint32_t from, to;  // cut to the text's length
        std::string insert;
    };
    const auto text = rust_text();
    const auto size = static_cast<std::uint32_t>(text.size());
    const auto middle = static_cast<std::uint32_t>(text.find("fn f30"));
    const auto string = static_cast<std::uint32_t>(text.find("\"a", middle)) + 1;
    const Case cases[] = {
        {"a letter at the start", 0, 0, "x"},
        {"a word in the middle", middle + 4, middle + 4, "oo"},
        {"a line at the end", size, size, "fn tail() {}\n"},
        {"a constant that stops being one", static_cast<std::uint32_t>(text.find("MAX", middle)) + 1,
         static_cast<std::uint32_t>(text.find("MAX", middle)) + 3, "ax"},
        {"a line break inside a string", string, string, "\n  "},
        {"a block comment opened in the middle", middle, middle, "/* "},
        {"the comment closed further on", middle + 200, middle + 200, " */"},
        {"a line deleted", middle, static_cast<std::uint32_t>(text.find('\n', middle)) + 1, ""},
        {"everything replaced", 0, size, "fn only() {}\n"},
    };
    Edited doc("rust", text);
    ASSERT_EQ(doc.colour().data, doc.fresh());
    for (const auto& c : cases) {
        const auto end = static_cast<std::uint32_t>(doc.text().size());
        doc.edit(std::min(c.from, end), std::min(c.to, end), c.insert);
        const auto got = doc.colour();
        EXPECT_EQ(got.data, doc.fresh()) << c.what;
    }

    // A keystroke in the middle of a long text runs the query over its own function only.
    Edited typed("rust", text);
    typed.colour();
    typed.edit(middle + 4, middle + 4, "x");
    const auto got = typed.colour();
    EXPECT_EQ(got.data, typed.fresh());
    EXPECT_GT(got.queried, 0u);
    EXPECT_LT(got.queried, 200u);
    // Asked again at the same version: nothing runs.
    EXPECT_EQ(typed.colour().queried, 0u);
}

TEST(SyntaxColourings, EditsBetweenColouringsAndUnseenVersions) {
    Edited doc("rust", rust_text());
    doc.colour();
    // Two versions, the second of two edits, before the next colouring.
    doc.edit(10, 10, "abc");
    doc.edits({{0, 0, "fn a() {}\n"}, {40, 45, "yy"}});
    auto got = doc.colour();
    EXPECT_EQ(got.data, doc.fresh());
    EXPECT_LT(got.queried, doc.text().size());
    // A version whose edits are not known is painted whole.
    doc.replace_unseen("fn other() { 1 }\n" + doc.text());
    got = doc.colour();
    EXPECT_EQ(got.data, doc.fresh());
    EXPECT_EQ(got.queried, doc.text().size());
}

TEST(SyntaxColourings, EveryLanguageThroughRandomEdits) {
    // Pieces that open and close constructs, break tokens and join lines, typed and deleted at
    // random places; every version is compared with the whole pass.
    struct Language {
        const char* grammar;
        std::string text;
        std::vector<std::string> pieces;
    };
    std::string rust = rust_text().substr(0, 1500);
    const Language languages[] = {
        {"rust", rust, {"{", "}", "/*", "*/", "\"", "'", "\n", " ", "fn ", "x.y()", "r#\"", "MAX", "//"}},
        {"hcl",
         "resource \"aws\" \"web\" {\n  n = f(1)\n  s = \"x${b.c}y\"\n}\nlocals {\n  a = [1, 2]\n}\n",
         {"${", "}", "\"", "\n", " = ", "x", "#", "<<EOF\n"}},
        {"zig",
         "const Foo = struct { a: u8 };\nfn f() void { const x = Foo{ .a = MAX_LEN }; _ = x.a; }\n",
         {"{", "}", ".", "//", "\"", "\n", "Foo", "x"}},
        {"elixir",
         "defmodule A do\n  def f(x), do: :ok\n  @doc \"d\"\nend\n",
         {"do", "end", ":", "\"", "\n", "#{", "}"}},
        {"nix", "{ a = 1; b = \"x${y}\"; c = [ 1 2 ]; }\n", {"{", "}", ";", "\"", "${", "''", "\n"}},
        {"make", "all: main.o\n\tcc -o x $(OBJ)\nOBJ = a.o b.o\n", {"$(", ")", ":", "\n\t", "=", "#", "x"}},
        {"gdscript",
         "extends Node\nfunc _ready():\n\tvar a = self.b.c\n\tprint(MAX)\n",
         {"(", ")", ".", "\n\t", "\"", "self", "#", "x"}},
    };
    std::mt19937 random(71);
    for (const auto& language : languages) {
        Edited doc(language.grammar, language.text);
        std::size_t in_parts = 0;
        ASSERT_EQ(doc.colour().data, doc.fresh()) << language.grammar;
        for (int round = 0; round < 150; ++round) {
            const auto size = static_cast<std::uint32_t>(doc.text().size());
            const auto from = size == 0 ? 0 : static_cast<std::uint32_t>(random() % (size + 1));
            if (random() % 3 == 0 && from < size) {
                doc.edit(from, std::min<std::uint32_t>(size, from + 1 + random() % 6), "");
            } else {
                doc.edit(from, from, language.pieces[random() % language.pieces.size()]);
            }
            // Now and then two versions go by before the next colouring.
            if (random() % 4 == 0) continue;
            const auto got = doc.colour();
            in_parts += got.queried < doc.text().size();
            ASSERT_EQ(got.data, doc.fresh()) << language.grammar << " round " << round << ":\n" << doc.text();
        }
        // Most edits of the longer texts repaint a part only.
        if (doc.text().size() > 1000) {
            EXPECT_GT(in_parts, 20u) << language.grammar;
        }
    }
}

TEST(SyntaxColourings, OnlyQueriesThatStayInsideOneTopLevelNodeArePaintedInParts) {
    for (const char* grammar : {"rust", "zig", "elixir", "hcl", "nix", "make", "gdscript"}) {
        const auto highlighter = highlighters().get(grammar);
        ASSERT_NE(highlighter, nullptr) << grammar;
        EXPECT_TRUE(highlighter->local) << grammar;
    }
    const auto* rust = highlighters().get("rust")->language;
    struct Case {
        std::string_view source;
        bool local;
    };
    const Case cases[] = {
        {"(identifier) @variable", true},
        {"((identifier) @constant (#match? @constant \"^[A-Z]\"))", true},
        {"(block . (identifier) @first)", true},
        {"[(line_comment) (block_comment)] @comment", true},
        // A pattern that starts at the root, or at any node, can reach across top-level nodes.
        {"(source_file (function_item) @item)", false},
        {"[(identifier) (source_file)] @x", false},
        {"(_ (identifier) @x)", false},
        {"((identifier) @a . (identifier) @b)", false},
    };
    for (const auto& c : cases) {
        std::uint32_t offset = 0;
        TSQueryError error = TSQueryErrorNone;
        Query query(ts_query_new(rust, c.source.data(), static_cast<std::uint32_t>(c.source.size()), &offset,
                                 &error));
        ASSERT_TRUE(query) << c.source;
        EXPECT_EQ(patterns_local(*query, c.source, "source_file"), c.local) << c.source;
    }
}

}  // namespace
}  // namespace tarnwick::editor::syntax
