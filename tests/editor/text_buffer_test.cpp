// The text buffer against a plain UTF-16 model, and its line-ending, position and change rules.
#include <random>

#include <gtest/gtest.h>

#include "editor/text/buffer.h"

namespace tarnwick::editor::text {
namespace {

// Decodes by lead byte: it gives the length n, and 0xFF >> (n + 1) masks off its marker bits,
// leaving 0x1F for two bytes and 0x07 for four. The input must be well-formed UTF-8, since
// continuation bytes are read without a check.
std::u16string utf16_of(std::string_view utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[i]);
        char32_t c;
        std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        c = n == 1 ? b : b & (0xFF >> (n + 1));
        for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        // Above U+FFFF a character takes two units. U+1F600 less 0x10000 is 0xF600, whose upper
        // bits give 0xD83D and whose lower ten bits give 0xDE00.
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// The inverse of utf16_of, so that model and buffer can be compared as UTF-8. A high surrogate
// must be followed by its low one, because the next unit is consumed as such without a test.
std::string utf8_of(std::u16string_view units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

// An offset between the two units of a pair means the pair's character.
std::size_t snap(const std::u16string& text, std::size_t offset) {
    // In "a", U+1F600, "z" offset 2 lies inside the pair and becomes 1. Offset 0 has no unit
    // before it and the end of the text cannot split a pair, so both stay.
    return offset > 0 && offset < text.size() && high_surrogate(text[offset - 1]) ? offset - 1 : offset;
}

// Where a language server's position lands in a UTF-16 text.
std::size_t offset_of(const std::u16string& text, std::uint32_t line, std::uint32_t character) {
    std::size_t at = 0;
    for (std::uint32_t l = 0; l < line; ++l) at = text.find(u'\n', at) + 1;
    return at + character;
}

// The row and column of a byte offset, with the column counted in bytes from the last line break,
// as tree-sitter points are. In "a\nbc" byte 3 is row 1, column 3 - 1 - 1 = 1.
std::pair<std::uint32_t, std::uint32_t> point_of(std::string_view text, std::size_t byte) {
    auto before = text.substr(0, byte);
    auto row = static_cast<std::uint32_t>(std::count(before.begin(), before.end(), '\n'));
    auto last = before.rfind('\n');
    return {row, static_cast<std::uint32_t>(last == std::string_view::npos ? byte : byte - last - 1)};
}

std::string random_text(std::mt19937& rng, std::size_t length) {
    // The pieces cover UTF-8 lengths one to four and all three line endings. Whole pieces are
    // appended, so the text stays well-formed but may run up to three bytes past the length asked
    // for; a "\r" followed by a "\n" piece also forms a CRLF by chance.
    static const std::vector<std::string> pieces = {"a",
                                                    "b",
                                                    "z",
                                                    " ",
                                                    "\n",
                                                    "\r\n",
                                                    "\r",
                                                    "\xC3\xA9",
                                                    "\xE4\xB8\xAD",
                                                    "\xF0\x9F\x98\x80",
                                                    "\xF0\x90\x8D\x88",
                                                    "xyz"};
    std::string out;
    while (out.size() < length) out += pieces[rng() % pieces.size()];
    return out;
}

TEST(TextBufferModel, AgreesWithAUtf16ModelOverRandomEdits) {
    // The seed is fixed and mt19937 is specified exactly, so a failing batch comes up again on the
    // next run.
    std::mt19937 rng(47);
    for (int round = 0; round < 5; ++round) {
        // The rounds start from about 0, 3000, 12000, 27000 and 48000 bytes, so edits are tried
        // both on an empty buffer and on long ones.
        auto initial = random_text(rng, round == 0 ? 0 : 3000 * round * round);
        auto buffer = TextBuffer::from_text(initial);
        // The buffer holds only "\n" line breaks, so the model has to start from normalized text
        // or the offsets would differ from the first CRLF on.
        std::u16string model = utf16_of(normalize_newlines(initial));
        ASSERT_EQ(buffer.text(), utf8_of(model));
        for (std::uint32_t batch = 0; batch < 250; ++batch) {
            // Sorted changes that may touch, in offsets of the text before the batch.
            std::vector<TextChange> changes;
            std::size_t at = 0;
            const int count = static_cast<int>(rng() % 4);
            for (int i = 0; i < count && at <= model.size(); ++i) {
                // The remainder is halved, so a change starts in the first half of what is left
                // and later changes still have room. With 10 units left, rng() % 11 / 2 gives 0 to
                // 5.
                std::size_t from = at + (model.size() > at ? rng() % (model.size() - at + 1) / 2 : 0);
                // Now and then a stretch of many chunks goes.
                const std::size_t reach = rng() % 25 == 0
                                              ? model.size() - from + 1
                                              : std::min<std::size_t>(model.size() - from + 1, 400);
                // One change in three is a pure insertion. Otherwise the largest remainder is
                // reach - 1, which keeps the end at or before the end of the text; reach is at
                // least 1, so the modulo never divides by zero.
                std::size_t to = from + (rng() % 3 == 0 ? 0 : rng() % reach);
                std::size_t big = rng() % 10 == 0 ? 3000 : 6;
                changes.push_back({static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to),
                                   rng() % 4 == 0 ? "" : random_text(rng, rng() % big)});
                // The next change may start exactly here, which produces touching changes but
                // never overlapping ones.
                at = to;
            }
            // Offsets of the whole batch refer to this copy. Snapping must look at it and not at
            // the model, which is already altered while the changes are being applied.
            const std::u16string before = model;
            const std::string before_utf8 = utf8_of(before);
            // The batch number serves as the base version, because every accepted batch raises the
            // version by one, an empty one included.
            auto applied = buffer.apply_changes(batch, changes);
            ASSERT_TRUE(applied) << applied.error().message;
            // The model applies them back to front, each at its snapped offsets.
            for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
                // Touching changes that meet inside a pair snap to the same offset, so they still
                // do not overlap.
                std::size_t from = snap(before, it->from), to = std::max(snap(before, it->to), from);
                // Each insert is normalized by itself: one ending in "\r" in front of an existing
                // "\n" gives two line breaks, not a single joined CRLF.
                model.replace(from, to - from, utf16_of(normalize_newlines(it->insert)));
            }
            ASSERT_EQ(buffer.text(), utf8_of(model)) << "batch " << batch;
            ASSERT_EQ(buffer.version(), batch + 1);
            ASSERT_EQ(buffer.rope().size().utf16, model.size());
            // Both change forms, replayed in order on the text before, give the text after.
            std::u16string lsp = before;
            std::string bytes = before_utf8;
            // Entry i of both lists describes the same replacement, which is why the loop can take
            // the inserted text from the content entry for the byte replay too.
            ASSERT_EQ(applied->content.size(), applied->syntax.size());
            for (std::size_t i = 0; i < applied->content.size(); ++i) {
                const auto& c = applied->content[i];
                // Positions of an entry count in the text left by the entries before it, so both
                // ends are resolved in lsp before this entry's own replacement.
                std::size_t from = offset_of(lsp, c.start_line, c.start_character);
                std::size_t to = offset_of(lsp, c.end_line, c.end_character);
                lsp.replace(from, to - from, utf16_of(c.text));
                const auto& s = applied->syntax[i];
                // Start and old end are points in the bytes before the replacement, the new end in
                // the bytes after it, so the checks have to stand on either side of the replace.
                ASSERT_EQ(point_of(bytes, s.start_byte), std::pair(s.start.row, s.start.column));
                ASSERT_EQ(point_of(bytes, s.old_end_byte), std::pair(s.old_end.row, s.old_end.column));
                bytes.replace(s.start_byte, s.old_end_byte - s.start_byte, c.text);
                ASSERT_EQ(point_of(bytes, s.new_end_byte), std::pair(s.new_end.row, s.new_end.column));
            }
            ASSERT_EQ(lsp, model);
            ASSERT_EQ(bytes, buffer.text());
        }
    }
}

TEST(TextBufferModel, RefusalsChangeNothing) {
    auto buffer = TextBuffer::from_text("abcdef");
    struct Case {
        std::uint32_t version;
        std::vector<TextChange> changes;
        std::string message;
    };
    // All cases run on one buffer at version 0. A wrong version is refused even without changes;
    // the ranges are half-open, so [2, 4) and [3, 5) overlap at offset 3.
    const std::vector<Case> cases = {
        {3, {}, "change made against version 3, document is at 0"},
        {0, {{5, 3, ""}}, "change 0 [5, 3) is out of range (document length 6)"},
        {0, {{2, 7, ""}}, "change 0 [2, 7) is out of range (document length 6)"},
        {0, {{2, 4, "x"}, {3, 5, "y"}}, "change 1 overlaps or precedes the previous change"},
    };
    for (const auto& c : cases) {
        auto refused = buffer.apply_changes(c.version, c.changes);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, c.message);
        EXPECT_EQ(buffer.text(), "abcdef");
        EXPECT_EQ(buffer.version(), 0u);
    }
    // Version 0 is still accepted after the refusals. The changes touch at 4, which is allowed:
    // "cd" goes and "ef" becomes "Z".
    EXPECT_EQ(buffer.apply_changes(0, {{2, 4, ""}, {4, 6, "Z"}})->content.size(), 2u);
    EXPECT_EQ(buffer.text(), "abZ");
    // An empty batch yields no change entries, yet it moves the version from 1 to 2.
    auto empty = buffer.apply_changes(1, {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->content.empty());
    EXPECT_EQ(buffer.version(), 2u);
}

TEST(TextBufferModel, LineEndingsFingerprintsAndCleanup) {
    struct Ending {
        std::string_view text;
        LineEnding ending;
    };
    // The more frequent ending is expected: two "\n" outweigh one "\r\n". With one CRLF and one
    // lone CR the answer is CRLF, and text without a break counts as LF.
    for (auto [text, ending] : std::initializer_list<Ending>{{"", LineEnding::lf},
                                                             {"a\nb\nc\r\n", LineEnding::lf},
                                                             {"a\r\nb\r\nc\n", LineEnding::crlf},
                                                             {"a\rb\rc\r\n", LineEnding::cr},
                                                             {"a\r\nb\r", LineEnding::crlf}})
        EXPECT_EQ(detect_line_ending(text), ending) << text;
    // A "\r" that is not followed by "\n" is a break of its own, so "\r\r\n" becomes two breaks.
    EXPECT_EQ(normalize_newlines(std::string("a\r\r\nb\r")), "a\n\nb\n");
    std::string storage;
    std::string_view plain = "no carriage return in this line\n";
    // Comparing the pointers shows that text without "\r" comes back as the same view and is not
    // copied into storage.
    EXPECT_EQ(normalize_newlines(plain, storage).data(), plain.data());
    EXPECT_EQ(text_fingerprint("x\r\ny"), text_fingerprint("x\ny"));
    EXPECT_NE(text_fingerprint("x\ny"), text_fingerprint("x\n\ny"));

    auto crlf = TextBuffer::from_text("a\r\nb\r\n");
    EXPECT_EQ(crlf.text(), "a\nb\n");
    EXPECT_EQ(crlf.text_with_line_ending(), "a\r\nb\r\n");

    // Both rules on: blanks at line ends go and a missing final line break is added. nullopt
    // reports that nothing has to change, and empty text does not gain a line break.
    const SaveRules both{true, true};
    EXPECT_EQ(save_cleanup("a \t\nb  ", both), "a\nb\n");
    EXPECT_EQ(save_cleanup("", both), std::nullopt);
    EXPECT_EQ(save_cleanup("a\n", SaveRules{std::nullopt, false}), std::nullopt);
}

TEST(TextBufferModel, PositionsAndDiffs) {
    // One line of three characters whose middle one lies above U+FFFF.
    auto astral = TextBuffer::from_text("a\xF0\x9F\x98\x80z");
    // The characters start at UTF-16 offsets 0, 1 and 3. Offset 2 falls inside the pair and maps
    // back to character 1, while 100 is clamped to the length of 3 characters.
    EXPECT_EQ(astral.lsp_position_of_char(2).character, 3u);
    EXPECT_EQ(astral.char_of_utf16_offset(3), 2u);
    EXPECT_EQ(astral.char_of_utf16_offset(100), 3u);
    EXPECT_EQ(astral.char_of_utf16_offset(2), 1u);
    auto lines = TextBuffer::from_text("a\nb");
    EXPECT_EQ(lines.lsp_position_of_char(2).line, 1u);
    EXPECT_EQ(lines.lsp_position_of_char(2).character, 0u);
    EXPECT_EQ(lines.lsp_position_of_char(1).line, 0u);
    EXPECT_EQ(lines.lsp_position_of_char(1).character, 1u);

    auto three = TextBuffer::from_text("0123456789\nab\ncd");
    // A column past the end stops before the line break, at 10. A line past the last gives the end
    // of the text: 11 + 3 + 2 = 16.
    EXPECT_EQ(three.char_of_line_column(0, 100), 10u);
    EXPECT_EQ(three.char_of_line_column(99, 0), 16u);
    auto edits = three.apply_line_edits({{"Y", 1, 2, 1, 2}, {"X", 0, 100, 0, 100}, {"W", 1, 2, 1, 2}});
    ASSERT_TRUE(edits);
    EXPECT_EQ(three.text(), "0123456789X\nabYW\ncd");
    auto inverted = three.apply_line_edits({{"", 1, 2, 0, 0}});
    ASSERT_FALSE(inverted);
    EXPECT_EQ(inverted.error().message, "edit 0 has an inverted range");

    auto crlf_insert = TextBuffer::from_text("");
    auto applied = crlf_insert.apply_changes(0, {{0, 0, "a\r\nb"}});
    EXPECT_EQ(crlf_insert.text(), "a\nb");
    // The point is measured in the normalized insert "a\nb", so the dropped "\r" does not count.
    EXPECT_EQ(applied->syntax[0].new_end, (SyntaxPoint{1, 1}));

    struct Diff {
        std::string_view from, to;
        std::optional<TextChange> change;
    };
    // The common start is matched first: "aaa" to "aa" keeps two characters and deletes [2, 3).
    // The two emoji differ only in their last UTF-8 byte, but the change covers the whole
    // character, as UTF-16 offsets 1 to 3.
    for (const auto& [from, to, change] : std::initializer_list<Diff>{
             {"abc", "abXc", TextChange{2, 2, "X"}},
             {"aaa", "aa", TextChange{2, 3, ""}},
             {"same", "same", std::nullopt},
             {"x\xF0\x9F\x98\x80y", "x\xF0\x9F\x98\x81y", TextChange{1, 3, "\xF0\x9F\x98\x81"}}})
        EXPECT_EQ(TextBuffer::from_text(std::string(from)).diff_to_change(to), change) << from;
}

}  // namespace
}  // namespace tarnwick::editor::text
