// Byte offsets against UTF-16 offsets and line/column positions.
#include <gtest/gtest.h>

#include "editor/syntax/line_index.h"

namespace tarnwick::editor::syntax {
namespace {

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
    EXPECT_EQ(line_col_to_byte(index, 1, 9), 6u);
    EXPECT_EQ(line_col_to_byte(index, 2, 0), 6u);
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
    for (std::uint32_t b = static_cast<std::uint32_t>(text.size()); b > 0; --b) order.push_back(b - 1);
    for (const auto b : {9u, 1u, 14u, 3u, 0u, 20u}) order.push_back(b);
    NearbyPositions nearby(index);
    for (const auto byte : order) {
        SCOPED_TRACE(byte);
        EXPECT_EQ(nearby.at(byte), byte_to_line_col(index, byte));
    }
}

}  // namespace
}  // namespace tarnwick::editor::syntax
