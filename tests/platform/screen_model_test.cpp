#include "platform/screen_model.h"

#include <gtest/gtest.h>

namespace tarnwick::platform {
namespace {

TEST(ScreenModelTest, RowsCarryTheTextWhereTheCursorPutIt) {
    ScreenModel screen(4, 10);
    ASSERT_TRUE(screen.feed("ab\r\n\x1b[3;4Hxy"));
    const auto lines = screen.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "ab        ");
    EXPECT_EQ(lines[2], "   xy     ");
}

TEST(ScreenModelTest, ACharacterSplitBetweenTwoChunksIsCompleted) {
    ScreenModel screen(1, 4);
    const std::string rule = "\xe2\x94\x80";  // U+2500
    ASSERT_TRUE(screen.feed(rule.substr(0, 1)));
    ASSERT_TRUE(screen.feed(rule.substr(1)));
    EXPECT_EQ(screen.lines()[0], rule + "   ");
}

TEST(ScreenModelTest, TheAlternateScreenIsReadWhileInUseAndResizeReachesBoth) {
    ScreenModel screen(2, 6);
    screen.feed("main");
    screen.feed("\x1b[?1049h\x1b[Halt");
    EXPECT_TRUE(screen.alternate());
    EXPECT_EQ(screen.lines()[0], "alt   ");
    screen.resize(3, 8);
    EXPECT_EQ(screen.lines().size(), 3u);
    EXPECT_EQ(screen.lines()[0].size(), 8u);
    screen.feed("\x1b[?1049l");
    EXPECT_FALSE(screen.alternate());
    EXPECT_EQ(screen.lines()[0].substr(0, 4), "main");
    ScreenModel tiny(0, 0);
    EXPECT_EQ(tiny.lines(), std::vector<std::string>{" "});
}

// Each text followed by "|": the bar lands in the column an xterm with the Unicode 11 table puts it.
TEST(ScreenModelTest, CharactersTakeTheCellsOfTheUnicodeTable) {
    struct Case {
        std::string text;
        std::size_t bar;
    };
    const std::vector<Case> cases{
        {"\xF0\x9F\x91\x8D", 2},  // U+1F44D thumbs up
        {"\xF0\x9F\xA5\xBA", 2},  // U+1F97A, newer than libvterm's table
        {"\xF0\x9F\xA7\xA0"
         "a",
         3},                              // U+1F9E0 then a narrow letter
        {"\xE4\xB8\xAD\xE6\x96\x87", 4},  // two ideographs
        {"\xEF\xBD\x81", 2},              // fullwidth a
        {"\xF0\x9F\x9B\xA0", 1},          // U+1F6E0, narrow in the table
        {"\xF0\xB0\x80\x80", 2},          // U+30000, an ideograph of the third plane
        {"\xF0\x90\x80\x80", 1},          // U+10000, narrow
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ScreenModel screen(1, 8);
        ASSERT_TRUE(screen.feed(c.text + "|"));
        const std::string row = screen.lines()[0];
        // The row reads back as it came in, then spaces: the bar's column is what the text took.
        ASSERT_EQ(row.substr(0, c.text.size() + 1), c.text + "|");
        EXPECT_EQ(row.size() - c.text.size() - 1, 8 - c.bar - 1);
    }
}

TEST(ScreenModelTest, AWideCharacterSplitBetweenChunksStillTakesTwoCells) {
    const std::string brain = "\xF0\x9F\xA7\xA0";
    for (std::size_t cut = 1; cut < brain.size(); ++cut) {
        SCOPED_TRACE(cut);
        ScreenModel screen(1, 4);
        ASSERT_TRUE(screen.feed(brain.substr(0, cut)));
        ASSERT_TRUE(screen.feed(brain.substr(cut) + "|"));
        EXPECT_EQ(screen.lines()[0], brain + "| ");
    }
}

}  // namespace
}  // namespace tarnwick::platform
