// A rewritten text given back its old line endings, final newline and byte-order mark.
#include <gtest/gtest.h>

#include <string>

#include "formats/toml_edit.h"

namespace tarnwick::formats {
namespace {

TEST(TextLayout, LinesAndTheirEndings) {
    auto lines = split_lines_with_endings("a\r\nb\nc\rd");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].content, "a");
    EXPECT_EQ(lines[0].ending, "\r\n");
    EXPECT_EQ(lines[1].ending, "\n");
    EXPECT_EQ(lines[2].content, "c\rd");
    EXPECT_EQ(lines[2].ending, "");
    EXPECT_TRUE(split_lines_with_endings("").empty());
    EXPECT_EQ(split_lines_with_endings("x\n").size(), 1u);
}

TEST(TextLayout, Cases) {
    struct Case {
        const char* rendered;
        const char* base;
        const char* expected;
    };
    for (const Case& c : {
             // Every line CRLF, one changed: the changed one takes the dominant ending too.
             Case{"a = 1\nb = 9\nc = 3\n", "a = 1\r\nb = 2\r\nc = 3\r\n", "a = 1\r\nb = 9\r\nc = 3\r\n"},
             // Two CRLF and two LF lines: a tie gives LF to new lines; unchanged lines keep theirs.
             Case{"a\nb\nnew\nc\nd\n", "a\r\nb\r\nc\nd\n", "a\r\nb\r\nnew\nc\nd\n"},
             Case{"a\nb\nc\nnew\nd\ne\n", "a\r\nb\r\nc\r\nd\ne\n", "a\r\nb\r\nc\r\nnew\r\nd\ne\n"},
             // Only LF: the rendering stands.
             Case{"a\nb\n", "a\nc\n", "a\nb\n"},
             // No final newline stays so; one that had it keeps it.
             Case{"a\nb\n", "a\nc", "a\nb"},
             Case{"a\r\nb\n", "a\r\nc", "a\r\nb"},
             Case{"\n", "x", ""},
             // The mark stays, once.
             Case{"a\n", "\xEF\xBB\xBFz\n",
                  "\xEF\xBB\xBF"
                  "a\n"},
             Case{"\xEF\xBB\xBF"
                  "a\n",
                  "\xEF\xBB\xBFz\n",
                  "\xEF\xBB\xBF"
                  "a\n"},
             // An empty base changes nothing.
             Case{"a\n", "", "a\n"},
         }) {
        EXPECT_EQ(restore_text_layout(c.rendered, c.base), c.expected) << c.base;
    }
}

// Head and tail keep their endings always; the middle is matched only up to the table's bound.
TEST(TextLayout, MiddleMatchedUpToItsBound) {
    for (const std::size_t middle : {std::size_t{1999}, std::size_t{2000}}) {
        std::string base = "head\r\n", rendered = "head\n";
        // Old middle lines end in LF among more CRLF lines; the new middle changes its first and last.
        for (std::size_t i = 0; i < middle; ++i) base += "m" + std::to_string(i) + "\n";
        for (std::size_t i = 0; i < middle + 3; ++i) base += "pad\r\n";
        rendered += "changed\n";
        for (std::size_t i = 1; i + 1 < middle; ++i) rendered += "m" + std::to_string(i) + "\n";
        rendered += "changed too\n";
        for (std::size_t i = 0; i < middle + 3; ++i) rendered += "pad\n";
        // Tail is the pads; the middle is middle old lines against middle new lines.
        const std::string out = restore_text_layout(rendered, base);
        EXPECT_TRUE(out.starts_with("head\r\nchanged\r\n")) << middle;
        const bool matched = out.find("\nm1\n") != std::string::npos;
        EXPECT_EQ(matched, middle == 1999) << middle;
        EXPECT_TRUE(out.ends_with("pad\r\npad\r\n")) << middle;
    }
}

}  // namespace
}  // namespace tarnwick::formats
