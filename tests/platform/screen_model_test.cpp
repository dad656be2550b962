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

}  // namespace
}  // namespace tarnwick::platform
