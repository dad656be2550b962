#include "term/kept_output.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/screen_model.h"

namespace tarnwick::term {
namespace {

TEST(KeptOutputTest, KeepsTheLastLinesWhole) {
    KeptOutput kept(3, 1024);
    for (int i = 1; i <= 10; ++i) kept.add("line " + std::to_string(i) + "\r\n");
    const std::string replay = kept.replay();
    // At most a quarter more than asked is kept between trims, and always from a line's start.
    EXPECT_TRUE(replay.ends_with("line 8\r\nline 9\r\nline 10\r\n")) << replay;
    EXPECT_TRUE(replay.starts_with("line ")) << replay;
    EXPECT_EQ(replay.find("line 1\r\n"), std::string::npos) << replay;
}

TEST(KeptOutputTest, BoundsTheBytesToo) {
    KeptOutput kept(100, 20);
    for (int i = 0; i < 10; ++i) kept.add("0123456789\n");
    EXPECT_LE(kept.replay().size(), 25u);
    EXPECT_TRUE(kept.replay().ends_with("0123456789\n"));
}

// The modes as they stand close the replay, whatever part of the output is still kept.
TEST(KeptOutputTest, TheModesAsTheyStandCloseTheReplay) {
    struct Case {
        std::vector<std::string> chunks;
        std::string modes;
    };
    const std::vector<Case> cases{
        {{"\x1b[?2004h", "text"}, "\x1b[?2004h"},
        {{"\x1b[?2004h\x1b[?1h", "\x1b[?2004l"}, "\x1b[?1h\x1b[?2004l"},
        {{"\x1b[?1000;1006h"}, "\x1b[?1000h\x1b[?1006h"},
        {{"\x1b[?20", "04h"}, "\x1b[?2004h"},
        {{"\x1b", "[?2004h"}, "\x1b[?2004h"},
        {{"\x1b[", "?2004h"}, "\x1b[?2004h"},
        {{"\x1b[?2004h",
          "\x1b"
          "c"},
         ""},
        {{"\x1b[?1049h\x1b[?7l"}, ""},  // not modes a view encodes input by
        {{"\x1b[2004h"}, ""},           // not a private mode
    };
    for (const auto& c : cases) {
        KeptOutput kept(5, 1024);
        std::string joined;
        for (const auto& chunk : c.chunks) {
            kept.add(chunk);
            joined += chunk;
        }
        SCOPED_TRACE(joined);
        EXPECT_EQ(kept.replay(), joined + c.modes);
    }
    KeptOutput trimmed(2, 1024);
    trimmed.add("\x1b[?2004h");
    for (int i = 0; i < 10; ++i) trimmed.add("x\n");
    EXPECT_EQ(trimmed.replay(), "x\nx\n\x1b[?2004h");
}

// A view that draws the replay shows the screen the whole output drew, on the screen it drew it on,
// whether the alternate screen's switch is still among the kept lines or long gone from them.
TEST(KeptOutputTest, AViewDrawsTheScreenInUseFromTheReplay) {
    const auto lines = [](int count, const std::string& what) {
        std::string out;
        for (int i = 1; i <= count; ++i) out += what + " " + std::to_string(i) + "\r\n";
        return out;
    };
    // A full-screen program: its frame, then a status row it rewrites in place, line after line.
    const auto redraws = [](int count) {
        std::string out = "\x1b[H\x1b[2J\x1b[1;1Htop of the picture\x1b[5;3Hframe";
        for (int i = 1; i <= count; ++i) out += "\x1b[3;1Hstatus " + std::to_string(i) + "\x1b[K\n";
        return out;
    };
    struct Case {
        std::string name;
        std::vector<std::string> chunks;
        bool alternate;
    };
    const std::vector<Case> cases{
        {"switch kept", {lines(3, "shell"), "\x1b[?1049h", redraws(2)}, true},
        {"switch gone", {lines(3, "shell"), "\x1b[?1049h", redraws(40), "\x1b[?2004h"}, true},
        {"switch cut in two", {lines(3, "shell"), "\x1b[?10", "49h" + redraws(40)}, true},
        {"1047 too", {"\x1b[?1047h", redraws(40)}, true},
        {"left after it was gone",
         {lines(3, "shell"), "\x1b[?1049h", redraws(40), "\x1b[?1049l" + lines(2, "back")},
         false},
        {"left in the same output", {"\x1b[?1049h", redraws(40) + "\x1b[?1049lmain again\r\n"}, false},
        {"left while still kept",
         {lines(2, "shell"), "\x1b[?1049h", redraws(2), "\x1b[?1049l", lines(2, "back")},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeptOutput kept(8, 1 << 20);
        kept.resize(6, 30);
        platform::ScreenModel whole(6, 30);
        for (const auto& chunk : c.chunks) {
            kept.add(chunk);
            ASSERT_TRUE(whole.feed(chunk));
        }
        const std::string replay = kept.replay();
        platform::ScreenModel view(6, 30);
        ASSERT_TRUE(view.feed(replay));
        EXPECT_EQ(view.alternate(), c.alternate);
        EXPECT_EQ(whole.alternate(), c.alternate);
        EXPECT_EQ(view.lines(), whole.lines()) << replay;
    }
}

TEST(KeptOutputTest, ThePictureOfTheAlternateScreenTakesTheTerminalsSizeAndTheModesCloseIt) {
    KeptOutput kept(4, 1 << 20);
    kept.resize(3, 10);
    kept.add("\x1b[?1049h\x1b[?2004h");
    for (int i = 0; i < 20; ++i) kept.add("\x1b[2;1Hrow " + std::to_string(i) + "\x1b[K\n");
    kept.resize(4, 12);
    kept.add("\x1b[4;1Hlast row");
    const std::string replay = kept.replay();
    EXPECT_TRUE(replay.starts_with("\x1b[?1049h\x1b[H")) << replay;
    EXPECT_TRUE(replay.ends_with("\x1b[?2004h")) << replay;
    // Switched once: a second switch in a view would clear what the first drew.
    EXPECT_EQ(replay.find("\x1b[?1049h", 1), std::string::npos) << replay;
    platform::ScreenModel view(4, 12);
    ASSERT_TRUE(view.feed(replay));
    EXPECT_EQ(view.lines(),
              (std::vector<std::string>{"            ", "row 19      ", "            ", "last row    "}));
}

TEST(KeptOutputTest, WhatIsSentWithTheOutputComesBeforeAnyReplay) {
    KeptOutput kept;
    std::vector<std::string> stream;
    kept.add("a", [&] { stream.push_back("sent a"); });
    kept.replay([&](const std::string& text) { stream.push_back("replay " + text); });
    EXPECT_EQ(stream, (std::vector<std::string>{"sent a", "replay a"}));
}

// The output reaches the kept text as the page reads it, whatever the literal escapes.
TEST(KeptOutputTest, ALiteralIsReadAsJsonReadsIt) {
    for (const std::string& text :
         {std::string("plain"), std::string("\x1b[?2004h\r\n\t\"quoted\" back\\slash /"),
          std::string("\x01\x1f\x7f"), std::string("\xF0\x9F\x91\x8D \xE4\xB8\xAD"), std::string(),
          // Long plain runs, read eight bytes at a time, with escapes at and across their ends.
          std::string(16, 'a') + "\"" + std::string(7, 'b') + "\\" + std::string(23, 'c') + "\r\n",
          std::string(9, 'x') + "\xE4\xB8\xAD" + std::string(40, 'y')}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(json_literal_text(nlohmann::json(text).dump()), text);
    }
    EXPECT_EQ(json_literal_text(R"("\ud83d\udc4d \u00e9")"), "\xF0\x9F\x91\x8D \xC3\xA9");
    EXPECT_EQ(json_literal_text(R"("\ud83d")"), "\xEF\xBF\xBD");
    for (const std::string_view bad : {"plain", R"("\q")", R"("\u12")", "\"", R"("\")"})
        EXPECT_EQ(json_literal_text(bad), std::nullopt) << bad;
}

// A program that stays on its alternate screen and redraws it for long (a spinner, a TUI left open):
// what is kept stays within its bounds, and a view that attaches draws the last frame.
TEST(KeptOutputTest, RedrawsOnTheAlternateScreenForLongStayBoundedAndReplayTheLastFrame) {
    const auto frame = [](int n) {
        std::string out = "\x1b[?2026h\x1b[H";
        for (int row = 1; row <= 38; ++row)
            out += "\x1b[" + std::to_string(row) + ";1H\x1b[38;2;200;" + std::to_string(n % 256) + ";0mrow " +
                   std::to_string(row) + " frame " + std::to_string(n) + "\x1b[0m\x1b[K";
        return out + "\x1b[?2026l";
    };
    // Read off as the pump hands output on, and in one piece past the whole bound.
    for (const std::size_t chunk : {std::size_t{4096}, std::size_t{6} * 1024 * 1024}) {
        SCOPED_TRACE(chunk);
        KeptOutput kept;
        kept.resize(38, 120);
        kept.add("shell line\r\n\x1b[?1049h");
        std::string pending;
        std::size_t sent = 0;
        int frames = 0;
        std::size_t most = 0;
        while (sent < 20u * 1024 * 1024) {
            pending += frame(++frames);
            if (pending.size() < chunk) continue;
            kept.add(pending);
            sent += pending.size();
            pending.clear();
            most = std::max(most, kept.replay().size());
        }
        kept.add(pending);
        EXPECT_LE(most, kept_bytes + kept_bytes / 4 + 64 * 1024);
        const std::string replay = kept.replay();
        EXPECT_LT(replay.size(), 64u * 1024);
        platform::ScreenModel view(38, 120);
        ASSERT_TRUE(view.feed(replay));
        EXPECT_TRUE(view.alternate());
        EXPECT_TRUE(view.lines()[0].starts_with("row 1 frame " + std::to_string(frames))) << view.lines()[0];
        EXPECT_TRUE(view.lines()[37].starts_with("row 38 frame " + std::to_string(frames)));
    }
}

}  // namespace
}  // namespace tarnwick::term
