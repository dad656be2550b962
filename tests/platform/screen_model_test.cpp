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

// A full-screen program's redraw as agents draw it: synchronized output, truecolour on every row,
// a spinner in the corner, every row rewritten.
std::string full_frame(int rows, int cols, int n) {
    static constexpr std::string_view spinner[] = {"\xE2\xA0\x8B", "\xE2\xA0\x99", "\xE2\xA0\xB9"};
    std::string out = "\x1b[?2026h\x1b[H";
    for (int row = 1; row <= rows; ++row) {
        out += "\x1b[" + std::to_string(row) + ";1H\x1b[38;2;" + std::to_string(n % 256) + ";120;40m";
        std::string text = "row " + std::to_string(row) + " of frame " + std::to_string(n) + " ";
        text.resize(static_cast<std::size_t>(cols - 2), '.');
        out += text + "\x1b[0m" + std::string(spinner[n % 3]);
    }
    return out + "\x1b[?2026l";
}

// The emulator once took a write whole, decoding it onto its stack: megabytes of redraws in one
// feed ended the program.
TEST(ScreenModelTest, TwentyMegabytesOfAlternateScreenRedrawsInOneFeedLeaveTheLastFrame) {
    ScreenModel screen(38, 120);
    std::string bytes = "\x1b[?1049h";
    int frames = 0;
    while (bytes.size() < 20u * 1024 * 1024) bytes += full_frame(38, 120, ++frames);
    ASSERT_TRUE(screen.feed(bytes));
    EXPECT_TRUE(screen.alternate());
    const auto lines = screen.lines();
    ASSERT_EQ(lines.size(), 38u);
    EXPECT_TRUE(lines[0].starts_with("row 1 of frame " + std::to_string(frames) + " ")) << lines[0];
    EXPECT_TRUE(lines[37].starts_with("row 38 of frame " + std::to_string(frames) + " ")) << lines[37];
}

// Slices end where characters end, so no character is cut by them, whatever its length.
TEST(ScreenModelTest, ALongRunOfWideAndMultiByteCharactersComesThroughWhole) {
    for (const std::string ch : {"\xE4\xB8\xAD", "\xC3\xA9", "\xF0\x9F\x91\x8D"}) {
        ScreenModel screen(2, 8);
        std::string bytes;
        while (bytes.size() < 200 * 1024) bytes += "\x1b[H" + ch + ch + ch;
        ASSERT_TRUE(screen.feed(bytes));
        const bool wide = ch.size() != 2;
        EXPECT_EQ(screen.lines()[0], ch + ch + ch + std::string(wide ? 2 : 5, ' ')) << ch;
    }
}

}  // namespace
}  // namespace tarnwick::platform
