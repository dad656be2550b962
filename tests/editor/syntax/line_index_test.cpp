// Byte offsets against UTF-16 offsets and line/column positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/line_index.h"

namespace tarnwick::editor::syntax {
namespace {

// Pins the conversions between byte offsets, UTF-16 offsets and zero-based line and column pairs,
// where columns count UTF-16 units. build_line_index() makes the index that the conversion
// functions read, and NearbyPositions has to give the same pairs as byte_to_line_col() over that
// index. Offsets past the end clamp to the end, and offsets inside a character go back to its
// start. The later tests put long runs of offsets through both and compare them with a plain walk
// of the text.
TEST(SyntaxLineIndex, AnEmptyTextIsOneLineAtZero) {
    const auto index = build_line_index("");
    EXPECT_EQ(index.line_starts, std::vector<std::uint32_t>{0});
    for (const std::uint32_t offset : {0u, 1u, 100u}) EXPECT_EQ(utf16_to_byte(index, offset), 0u);
    EXPECT_EQ(byte_to_line_col(index, 7), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
    EXPECT_EQ(line_col_to_byte(index, 0, 5), 0u);
    EXPECT_EQ(line_col_to_byte(index, 3, 0), 0u);
}

TEST(SyntaxLineIndex, CharactersAboveTheBmpCountTwoUnits) {
    // "a😀b\nc": the emoji is 4 bytes and 2 units.
    const std::string text =
        "a\xF0\x9F\x98\x80"
        "b\nc";
    // The literal is split after \x80 because b is a hex digit and would be read into the escape.
    // In bytes a is 0, the emoji 1 to 4, b 5, the newline 6 and c 7; in units a is 0, the emoji 1
    // and 2, b 3, the newline 4 and c 5.
    const auto index = build_line_index(text);
    EXPECT_EQ(index.line_starts, (std::vector<std::uint32_t>{0, 7}));
    EXPECT_EQ(index.utf16_line_starts, (std::vector<std::uint32_t>{0, 5}));
    EXPECT_EQ(utf16_to_byte(index, 1), 1u);
    EXPECT_EQ(utf16_to_byte(index, 2), 1u);  // between the two units: the character's start
    EXPECT_EQ(utf16_to_byte(index, 3), 5u);
    EXPECT_EQ(utf16_to_byte(index, 5), 7u);
    EXPECT_EQ(utf16_to_byte(index, 99), text.size());
    EXPECT_EQ(byte_to_line_col(index, 3),
              (std::pair<std::uint32_t, std::uint32_t>{0, 1}));  // inside the emoji
    EXPECT_EQ(byte_to_line_col(index, 5), (std::pair<std::uint32_t, std::uint32_t>{0, 3}));
    EXPECT_EQ(byte_to_line_col(index, 99), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
    // Byte 5 is b, at unit 3, and byte 8 is the end of the text, at unit 6.
    EXPECT_EQ(utf16_range(index, 5, 8), (OffsetRange{3, 6}));
    EXPECT_EQ(line_col_to_byte(index, 0, 2), 1u);
    EXPECT_EQ(line_col_to_byte(index, 0, 3), 5u);
}

TEST(SyntaxLineIndex, ACarriageReturnBelongsToItsLine) {
    const auto index = build_line_index("ab\r\ncd");
    EXPECT_EQ(index.line_starts, (std::vector<std::uint32_t>{0, 4}));
    EXPECT_EQ(byte_to_line_col(index, 2), (std::pair<std::uint32_t, std::uint32_t>{0, 2}));
    EXPECT_EQ(byte_to_line_col(index, 3), (std::pair<std::uint32_t, std::uint32_t>{0, 3}));
    EXPECT_EQ(line_col_to_byte(index, 0, 2), 2u);
    EXPECT_EQ(line_col_to_byte(index, 0, 9), 3u);  // past the line: its "\n", after the "\r"
    // The last line has no newline to stop at, so a column too large gives the end of the text.
    EXPECT_EQ(line_col_to_byte(index, 1, 9), 6u);
    EXPECT_EQ(line_col_to_byte(index, 2, 0), 6u);
    // ordered_json keeps keys in the order they were added, so comparing the dumped text covers
    // key order too.
    EXPECT_EQ(nlohmann::ordered_json(to_json(SyntaxRange{{1, 2}, {3, 4}})).dump(),
              R"({"start":{"line":1,"col":2},"end":{"line":3,"col":4}})");
    EXPECT_EQ(to_json(OffsetRange{1, 2}).dump(), R"({"from":1,"to":2})");
    std::string written;
    append_json(written, SyntaxRange{{1, 2}, {3, 4}});
    EXPECT_EQ(written, nlohmann::ordered_json(to_json(SyntaxRange{{1, 2}, {3, 4}})).dump());
}

TEST(SyntaxLineIndex, NearbyPositionsAgreeWithTheIndexInAnyOrder) {
    const std::string text = "a😀b\né\r\nxyz😀😀\n\n";
    const auto index = build_line_index(text);
    std::vector<std::uint32_t> order;
    for (std::uint32_t b = 0; b <= text.size() + 2; ++b) order.push_back(b);
    // Pushing b - 1 lets the unsigned counter stop at 0 instead of wrapping.
    for (std::uint32_t b = static_cast<std::uint32_t>(text.size()); b > 0; --b) order.push_back(b - 1);
    for (const auto b : {9u, 1u, 14u, 3u, 0u, 20u}) order.push_back(b);
    // One object answers the whole sequence, forward, backward and then in jumps, so anything it
    // keeps from one question is put to the test by the next.
    NearbyPositions nearby(index);
    for (const auto byte : order) {
        SCOPED_TRACE(byte);
        EXPECT_EQ(nearby.at(byte), byte_to_line_col(index, byte));
    }
}

// The column as a walk from the line's start counts it, byte by byte: what the index answered
// before it kept checkpoints in long lines.
std::pair<std::uint32_t, std::uint32_t> walked_line_col(std::string_view text, std::uint32_t byte) {
    // Past the end counts as the end. The loop below then steps back over continuation bytes, so
    // byte 3 of "a😀b" becomes 1.
    std::size_t b = std::min<std::size_t>(byte, text.size());
    while (b > 0 && b < text.size() && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) --b;
    std::uint32_t line = 0, col = 0;
    for (std::size_t at = 0; at < b;) {
        const auto [length, width] = utf8_step(text, at);
        // Read before at moves on; the newline still belongs to the line it ends, and the column
        // restarts only after it.
        const bool newline = text[at] == '\n';
        at += length;
        if (newline) {
            ++line;
            col = 0;
        } else {
            col += width;
        }
    }
    return {line, col};
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(SyntaxLineIndex, PositionsInLongLinesEqualAWalkFromTheLineStart) {
    struct Case {
        const char* name;
        std::string text;
        bool long_line;
    };
    const std::vector<Case> cases = {
        {"short lines", "ab\ncd\n\nef", false},
        {"one long ASCII line", repeated("var a=1;", 200), true},
        {"a long line after short ones", "x\n\ny\n" + repeated("f(a,b);", 100) + "\nz", true},
        {"two-byte characters", repeated("é=ñ;", 150), true},
        {"three-byte characters across strides", "a" + repeated("中文", 120) + "\n" + repeated("b中", 99),
         true},
        {"characters above the BMP", repeated("s=\"😀\";", 80) + "\n😀", true},
        {"CRLF lines, long and empty",
         repeated("k\xC3\xA9y;", 90) + "\r\n\r\n" + repeated("v;", 200) + "\r\n", true},
        {"empty lines between long ones", repeated("q", 300) + "\n\n\n" + repeated("😀é", 100) + "\n", true},
        // Not UTF-8 (which NearbyPositions is not asked about).
        {"stray and cut bytes",
         repeated("a\x80"
                  "b\xE4\xB8",
                  70) +
             "\xF0\x9F",
         true},
        {"exactly at the long-line bound", repeated("w", kLongLine - 1) + "\n" + repeated("w", kLongLine),
         false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto index = build_line_index(c.text);
        // Checkpoints are expected just where a line is longer than kLongLine: one of exactly that
        // many bytes, its newline counted, gets none. Without this check a case could quietly miss
        // the path it is there for.
        EXPECT_EQ(!index.checkpoint_bytes.empty(), c.long_line);
        NearbyPositions nearby(index);
        for (std::uint32_t b = 0; b <= c.text.size() + 1; ++b) {
            SCOPED_TRACE(b);
            const auto walked = walked_line_col(c.text, b);
            ASSERT_EQ(byte_to_line_col(index, b), walked);
            // name is a const char*, so the string_view makes this compare characters and not
            // addresses.
            if (c.name != std::string_view("stray and cut bytes")) {
                ASSERT_EQ(nearby.at(b), walked);
            }
            // A unit offset is the line's first unit plus the column, which ties utf16_range() to
            // the walk as well.
            ASSERT_EQ(utf16_range(index, b, b).from, index.utf16_line_starts[walked.first] + walked.second);
        }
    }
}

}  // namespace
}  // namespace tarnwick::editor::syntax
