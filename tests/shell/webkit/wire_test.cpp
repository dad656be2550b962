/*
 * Pins the texts that pass between the shell and its page: page addresses, stream frames, names
 * and labels, and dropped files. The expected values are whole literals, so a change in key order,
 * spacing or escaping fails here. In the drop test the paths read from a URI list go on into the
 * drag payload, which checks both steps on the same data.
 */
#include "shell/webkit/wire.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace tarnwick::shell::webkit;

namespace {

TEST(Wire, PageUrlAddsTheLabelAtTheFixedOrigin) {
    EXPECT_EQ(page_url("index.html", "main"), "tarnwick://localhost/index.html?label=main");
    // An address that already has a query gets the label after &, not a second ?, and one leading
    // slash is not doubled.
    EXPECT_EQ(page_url("/index.html?window=opened", "project-3"),
              "tarnwick://localhost/index.html?window=opened&label=project-3");
    EXPECT_EQ(page_url("index.html", "a&b c"), "tarnwick://localhost/index.html?label=a%26b%20c");
    EXPECT_TRUE(is_local_page("tarnwick://localhost/index.html?label=main"));
    EXPECT_TRUE(is_local_page("tarnwick://localhost"));
    // The first one begins with the local origin's text, so a bare prefix test would let it
    // through; the host has to end where localhost ends.
    for (std::string_view remote : {"tarnwick://localhost.evil/x", "https://localhost/", "tarnwick://other/",
                                    "file:///index.html", "about:blank", ""}) {
        EXPECT_FALSE(is_local_page(remote)) << remote;
    }
}

TEST(Wire, StreamFrames) {
    EXPECT_EQ(ready_frame(), "event: ready\ndata: {}\n\n");
    // An empty payload text becomes null, since the data line must stay valid JSON; without a
    // target the key is left out.
    EXPECT_EQ(event_frame("threads_changed", "", std::nullopt),
              "event: event\ndata: {\"event\":\"threads_changed\",\"payload\":null}\n\n");
    EXPECT_EQ(event_frame("tarnwick://settings/x", "{\"a\":1}", "settings-main"),
              "event: event\ndata: "
              "{\"event\":\"tarnwick://settings/x\",\"payload\":{\"a\":1},\"target\":\"settings-main\"}\n\n");
    EXPECT_EQ(channel_message_frame(7, 0, "\"x\""),
              "event: channel\ndata: {\"id\":7,\"index\":0,\"message\":\"x\"}\n\n");
    EXPECT_EQ(channel_end_frame(7, 3), "event: channel\ndata: {\"id\":7,\"index\":3,\"end\":true}\n\n");
    // The payload is compact JSON: a frame never carries a line break of its own.
    auto frame = event_frame("e", nlohmann::json({{"text", "a\nb"}}).dump(), std::nullopt);
    // dump has turned the break in the text into a backslash and an n, so the first real line
    // break is the one before the data line.
    EXPECT_EQ(frame.find('\n'), frame.find("\ndata: "));
}

TEST(Wire, NamesAndLabels) {
    EXPECT_TRUE(is_event_name("tarnwick://settings/page-changed"));
    // 256 characters is the longest name taken; 257 is refused below.
    EXPECT_TRUE(is_event_name(std::string(256, 'a')));
    for (std::string_view bad : {"", "a b", "a\nb", "é", "<x>"}) EXPECT_FALSE(is_event_name(bad)) << bad;
    EXPECT_FALSE(is_event_name(std::string(257, 'a')));
    EXPECT_TRUE(is_window_label("settings-project-3"));
    for (std::string_view bad : {"", "a b", "a?b", "a&label=main"}) EXPECT_FALSE(is_window_label(bad)) << bad;
}

TEST(Wire, DroppedFilesAreLocalAbsolutePaths) {
    // Nine lines give four paths: the comment, the web address, the foreign host, the bad escape
    // %zz and the encoded NUL each drop their own line only. A bare \n ends a line as \r\n does,
    // the last line needs no ending, and the scheme's case doesn't matter.
    const auto paths = paths_of_uri_list(
        "file:///home/a/My%20Notes.md\r\n"
        "# a comment\r\n"
        "file://localhost/tmp/x%C3%B1.txt\r\n"
        "https://example.com/a\r\n"
        "file://otherhost/share/b\r\n"
        "file:///broken%zz\r\n"
        "file:///nul%00byte\r\n"
        "FILE:///upper\n"
        "file:///last");
    EXPECT_EQ(paths, (std::vector<std::filesystem::path>{"/home/a/My Notes.md", "/tmp/x\xC3\xB1.txt",
                                                         "/upper", "/last"}));
    EXPECT_EQ(
        drag_payload(&paths, 10.5, 20),
        R"({"paths":["/home/a/My Notes.md","/tmp/xñ.txt","/upper","/last"],"position":{"x":10.5,"y":20.0}})");
    // Null paths leave the key out altogether, which differs from an empty list.
    EXPECT_EQ(drag_payload(nullptr, 1, 2), R"({"position":{"x":1.0,"y":2.0}})");
}

}  // namespace
