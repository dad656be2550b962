#include "term/kept_output.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
          std::string("\x01\x1f\x7f"), std::string("\xF0\x9F\x91\x8D \xE4\xB8\xAD"), std::string()}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(json_literal_text(nlohmann::json(text).dump()), text);
    }
    EXPECT_EQ(json_literal_text(R"("\ud83d\udc4d \u00e9")"), "\xF0\x9F\x91\x8D \xC3\xA9");
    EXPECT_EQ(json_literal_text(R"("\ud83d")"), "\xEF\xBF\xBD");
    for (const std::string_view bad : {"plain", R"("\q")", R"("\u12")", "\"", R"("\")"})
        EXPECT_EQ(json_literal_text(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace tarnwick::term
