// A document's colouring kept from version to version: each edit repaints only what it and the
// tree's changes touched, and the answer is always the one a fresh parse and a pass of the query
// over the whole tree give; an answer since a version the caller holds, applied over what it holds,
// gives the same.
#include <gtest/gtest.h>

#include <random>

#include "support/highlight_delta.h"
#include "syntax/highlight.h"
#include "syntax/tree_cache.h"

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
        since_held_.push_back({0, units(text_.size()), units_of(text)});
        text_ = std::move(text);
        ++version_;
    }

    // The kept colouring, with how much of the text the query ran over.
    Highlights colour() {
        auto tree = trees_.parse(1, version_, grammar_, highlighter_->language, text_);
        EXPECT_TRUE(tree.has_value());
        return colourings_.highlight(1, version_, grammar_, *highlighter_, **tree, text_);
    }
    // Asked as the page asks, with the version it holds, and the answer applied over what it holds
    // (the whole answer taken when it is one).
    Highlights colour_held() {
        auto tree = trees_.parse(1, version_, grammar_, highlighter_->language, text_);
        EXPECT_TRUE(tree.has_value());
        auto got = colourings_.highlight(1, version_, grammar_, *highlighter_, **tree, text_, held_version_);
        if (got.base) {
            EXPECT_EQ(got.base, held_version_);
            held_ = testing::applied_delta(held_, since_held_, got.ranges, got.data);
        } else {
            held_ = got.data;
        }
        held_version_ = version_;
        since_held_.clear();
        return got;
    }
    const std::vector<std::uint32_t>& held() const { return held_; }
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
    static std::uint32_t units_of(std::string_view text) {
        std::uint32_t out = 0;
        for (const unsigned char b : text)
            if ((b & 0xC0) != 0x80) out += b >= 0xF0 ? 2 : 1;
        return out;
    }
    std::uint32_t units(std::size_t byte) const { return units_of(std::string_view(text_).substr(0, byte)); }
    TSInputEdit edit_of(std::uint32_t from, std::uint32_t to, std::string_view insert) {
        TSInputEdit edit{from,           to,           static_cast<std::uint32_t>(from + insert.size()),
                         point_at(from), point_at(to), {}};
        since_held_.push_back({units(from), units(to), units_of(insert)});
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
    std::optional<std::uint32_t> held_version_;
    std::vector<std::uint32_t> held_;
    std::vector<testing::Utf16Edit> since_held_;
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

// A text of each language and pieces that open and close its constructs, break tokens and join
// lines, to type and delete at random places.
struct Language {
    const char* grammar;
    std::string text;
    std::vector<std::string> pieces;
};
std::vector<Language> languages_to_edit() {
    std::string rust = rust_text().substr(0, 1500);
    return {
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
}

// Deletes up to six characters, or types one of the language's pieces, at a random place.
void random_edit(Edited& doc, const Language& language, std::mt19937& random) {
    const auto size = static_cast<std::uint32_t>(doc.text().size());
    const auto from = size == 0 ? 0 : static_cast<std::uint32_t>(random() % (size + 1));
    if (random() % 3 == 0 && from < size) {
        doc.edit(from, std::min<std::uint32_t>(size, from + 1 + random() % 6), "");
    } else {
        doc.edit(from, from, language.pieces[random() % language.pieces.size()]);
    }
}

TEST(SyntaxColourings, EveryLanguageThroughRandomEdits) {
    // Every version is compared with the whole pass.
    std::mt19937 random(71);
    for (const auto& language : languages_to_edit()) {
        Edited doc(language.grammar, language.text);
        std::size_t in_parts = 0;
        ASSERT_EQ(doc.colour().data, doc.fresh()) << language.grammar;
        for (int round = 0; round < 150; ++round) {
            random_edit(doc, language, random);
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

TEST(SyntaxColourings, AnswersSinceTheHeldVersionAppliedOverItGiveTheWholeColouring) {
    struct Case {
        const char* what;
        std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>> edits;  // cut to the text
        int versions = 1;  // the edits as that many versions before the answer
    };
    const auto text = rust_text();
    const auto size = static_cast<std::uint32_t>(text.size());
    const auto middle = static_cast<std::uint32_t>(text.find("fn f30"));
    const auto constant = static_cast<std::uint32_t>(text.find("MAX", middle));
    const auto string = static_cast<std::uint32_t>(text.find("\"a", middle)) + 1;
    const auto line_end = static_cast<std::uint32_t>(text.find('\n', middle));
    const Case cases[] = {
        {"a letter at the start", {{0, 0, "x"}}},
        {"a space typed at a line start", {{middle, middle, " "}}},
        {"a letter that grows a name", {{middle + 4, middle + 4, "oo"}}},
        {"a word typed at the end of a keyword", {{middle + 2, middle + 2, "x"}}},
        {"a constant that stops being one", {{constant + 1, constant + 3, "ax"}}},
        {"a wide character before the rest", {{middle, middle, "\xF0\x9F\x99\x82 \xC3\xA9"}}},
        {"a line break inside a string", {{string, string, "\n  "}}},
        {"a block comment opened", {{middle, middle, "/* "}}},
        {"the comment closed further on", {{middle + 200, middle + 200, " */"}}},
        {"a line deleted", {{middle, line_end + 1, ""}}},
        {"a run deleted to its neighbours", {{constant - 4, constant + 3, ""}}},
        {"two places in one version", {{middle + 300, middle + 300, "q"}, {10, 12, ""}}},
        {"three keystrokes as three versions",
         {{middle, middle, "a"}, {middle + 1, middle + 1, "b"}, {40, 40, "c"}},
         3},
        {"a line at the end", {{size, size, "fn tail() {}\n"}}},
        {"everything replaced", {{0, size, "fn only() { 1 }\n"}}},
        {"a new text after the empty one", {{0, 0, text.substr(0, 400)}}},
    };
    Edited doc("rust", text);
    ASSERT_EQ(doc.colour_held().data, doc.fresh());
    for (const auto& c : cases) {
        const auto cut = [&](std::uint32_t at) {
            return std::min(at, static_cast<std::uint32_t>(doc.text().size()));
        };
        if (c.versions == 1) {
            std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>> batch;
            for (const auto& [from, to, insert] : c.edits) batch.emplace_back(cut(from), cut(to), insert);
            doc.edits(batch);
        } else {
            for (const auto& [from, to, insert] : c.edits) doc.edit(cut(from), cut(to), insert);
        }
        const auto got = doc.colour_held();
        EXPECT_TRUE(got.base.has_value()) << c.what;
        EXPECT_EQ(doc.held(), doc.fresh()) << c.what;
    }

    // A keystroke in the middle of a long text answers its own function's runs, not the text's.
    Edited typed("rust", text);
    const auto whole = typed.colour_held().data.size();
    typed.edit(middle + 4, middle + 4, "x");
    const auto got = typed.colour_held();
    EXPECT_EQ(typed.held(), typed.fresh());
    EXPECT_EQ(got.ranges.size(), 2u);
    EXPECT_GT(got.data.size(), 0u);
    EXPECT_LT(got.data.size() * 20, whole);
    // Asked again at the version held: nothing changed.
    const auto again = typed.colour_held();
    EXPECT_EQ(again.base, got.base.value() + 1);
    EXPECT_TRUE(again.ranges.empty());
    EXPECT_TRUE(again.data.empty());
}

TEST(SyntaxColourings, AVersionHeldFromEarlierColouringsOrNotKnownAnswersAsItCan) {
    Edited doc("rust", rust_text());
    // The held version is three colourings back (another caller asked between): the changes of all
    // three are answered together.
    doc.colour_held();
    for (std::uint32_t at : {50u, 900u, 2000u}) {
        doc.edit(at, at, "z");
        doc.colour();
    }
    auto got = doc.colour_held();
    EXPECT_TRUE(got.base.has_value());
    EXPECT_EQ(doc.held(), doc.fresh());
    // After a version whose edits went by unseen the whole colouring is answered.
    doc.replace_unseen("fn other() { 1 }\n" + doc.text());
    got = doc.colour_held();
    EXPECT_FALSE(got.base.has_value());
    EXPECT_EQ(doc.held(), doc.fresh());
    // So it is for a version older than the colourings kept.
    doc.colour_held();
    for (std::size_t i = 0; i <= HighlightCache::kMaxSteps; ++i) {
        doc.edit(0, 0, " ");
        doc.colour();
    }
    got = doc.colour_held();
    EXPECT_FALSE(got.base.has_value());
    EXPECT_EQ(doc.held(), doc.fresh());
}

TEST(SyntaxColourings, EveryLanguageThroughRandomEditsAnsweredSinceTheHeldVersion) {
    std::mt19937 random(72);
    for (const auto& language : languages_to_edit()) {
        Edited doc(language.grammar, language.text);
        ASSERT_EQ(doc.colour_held().data, doc.fresh()) << language.grammar;
        for (int round = 0; round < 150; ++round) {
            random_edit(doc, language, random);
            // Now and then another caller colours a version, or two versions go by unasked.
            const auto roll = random() % 5;
            if (roll == 0) continue;
            if (roll == 1) {
                doc.colour();
                continue;
            }
            doc.colour_held();
            ASSERT_EQ(doc.held(), doc.fresh()) << language.grammar << " round " << round << ":\n"
                                               << doc.text();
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
