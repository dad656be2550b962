// The event stream's binary form: the bytes both shells write for each kind of message. The page's
// reader is checked against the same bytes (web/src/ipc/frames.test.ts reads the fixture).
#include "shell/frames.h"

#include <bit>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tarnwick::testing {
namespace {

using shell::StreamForm;

// The frames of a short stream, one a line in hex: what the fixture holds.
std::string binary_stream_hex() {
    const StreamForm form = StreamForm::binary;
    // Each frame is built in its own string, so a frame that changes shows as one differing line
    // of the fixture.
    std::vector<std::string> frames(10);
    frames[0] = shell::ready_frame(form);
    shell::append_event_frame(frames[1], form, "threads_changed", "");
    // Mixes characters written raw with the same kinds written as escapes, which must come out as
    // the same UTF-8. The time is below 2^53, so a double holds it exactly.
    shell::append_event_frame(
        frames[2], form, "session_output",
        R"({"threadId":"t-1","data":"a\r\n\u001b[1m\"\\\u00e9é€😀\ud83d\ude00","sentAt":1700000000123456})");
    shell::append_event_frame(frames[3], form, "tarnwick://resize", R"({"w":1})", "main");
    shell::append_channel_message_frame(frames[4], form, 7, 0, R"("x")");
    shell::append_event_frame(frames[5], form, "session_exit", R"({"threadId":"t-1","code":0})");
    // This message and the next hold the same two members in opposite order: kind first becomes a
    // channel text frame, text first stays a plain channel frame.
    shell::append_channel_message_frame(frames[6], form, 7, 1,
                                        R"({"kind":"stdout","text":"a\r\n\u001b[1m\"é😀\ud83d\ude00"})");
    shell::append_channel_message_frame(frames[7], form, 7, 2, R"({"text":"x","kind":"stdout"})");
    shell::append_channel_end_frame(frames[8], form, 7, 3);
    frames[9] = shell::keep_alive_frame(form);
    std::string hex;
    static constexpr char digits[] = "0123456789abcdef";
    for (const auto& frame : frames) {
        for (const char c : frame) {
            // Without the cast a byte from 0x80 up could be a negative char, and its shift a
            // negative index. 0xc3 gives "c3".
            hex += digits[static_cast<unsigned char>(c) >> 4];
            hex += digits[static_cast<unsigned char>(c) & 15];
        }
        hex += '\n';
    }
    return hex;
}

// The fixture ties the two sides together: a change to the bytes written here needs the fixture
// changed too, and with it what the page's reader is checked against.
TEST(StreamFrames, TheBinaryFormIsTheFixtureThePageReads) {
    std::ifstream in(std::string(TARNWICK_SOURCE_DIR) + "/tests/shell/fixtures/event_frames.hex");
    std::stringstream fixture;
    fixture << in.rdbuf();
    // A fixture that cannot be opened reads as an empty string, so it fails here rather than
    // passing unnoticed.
    EXPECT_EQ(binary_stream_hex(), fixture.str());
}

// The output frame's parts, read back.
struct OutputParts {
    std::uint32_t units = 0;
    double sent_at = 0;
    std::string thread, bytes;
};

// Goes from the last byte to the first, so the bytes 01 02 give 0x0201, or 513. Takes at most 8
// bytes, as more would push the high ones out; none give 0.
std::uint64_t little_endian(std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// A frame's body, its head checked: its kind, and its length the body's.
std::string_view frame_body(const std::string& frame, shell::FrameKind kind) {
    // The checks here are EXPECT because ASSERT needs a function that returns void. After a
    // mismatch the reading goes on, so the parts compared later may fail as well.
    EXPECT_EQ(frame[0], static_cast<char>(kind));
    // The length leaves out the head itself, and this holds only when the string has exactly one
    // frame in it.
    EXPECT_EQ(little_endian(std::string_view(frame).substr(1, 4)), frame.size() - shell::kFrameHead);
    // The view points into the caller's frame and must not outlive it; both readers of parts copy
    // what they keep.
    return std::string_view(frame).substr(shell::kFrameHead);
}

// The body is units (4 bytes), time (8), the thread id's size (2), the id, then the text. The text
// has no size of its own and runs to the body's end: with the 9-byte id "thread-é" it starts at
// 23.
OutputParts output_parts(const std::string& frame) {
    OutputParts parts;
    const std::string_view body = frame_body(frame, shell::FrameKind::output);
    parts.units = static_cast<std::uint32_t>(little_endian(body.substr(0, 4)));
    // The eight bytes are a double's bit pattern, not an integer to convert.
    parts.sent_at = std::bit_cast<double>(little_endian(body.substr(4, 8)));
    const auto id_size = little_endian(body.substr(12, 2));
    parts.thread = body.substr(14, id_size);
    parts.bytes = body.substr(14 + id_size);
    return parts;
}

// Counts each byte that starts a character, and once more for one of four bytes, which takes a
// surrogate pair in UTF-16. "é€😀" is 9 bytes and 1 + 1 + 2 = 4 units. Right only for valid UTF-8.
std::size_t utf16_length(const std::string& utf8) {
    std::size_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        units += ((byte & 0xc0) != 0x80) + (byte >= 0xf0);
    }
    return units;
}

// Every escape an output's writer makes, characters of one to four bytes, some of them across
// the 8-byte steps the units are counted in, and a text longer than a read.
const std::vector<std::string>& output_texts() {
    // The last text is 70004 bytes but 70002 units, so a count that stopped early or took bytes
    // for units would show.
    static const std::vector<std::string> texts = {
        "",
        "plain",
        "line\r\nnext\ttab\bback\fform",
        "\x1b[31mred\x1b[0m \x01\x1f\x7f",
        "quote \" and backslash \\ and slash /",
        "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xe2\x80\xa8",
        "abcdefgh\xc3\xa9ijklmnop\xf0\x9f\x98\x80qrstuvw",
        std::string(70000, 'x') + "\xf0\x9f\x98\x80",
    };
    return texts;
}

TEST(StreamFrames, AnOutputFrameCarriesTheTextsUtf8AndItsUtf16Units) {
    const auto& texts = output_texts();
    for (const auto& text : texts) {
        // In the order the sessions write it.
        const std::string payload = "{\"threadId\":" + nlohmann::json("thread-\xc3\xa9").dump() +
                                    ",\"data\":" + nlohmann::json(text).dump() + ",\"sentAt\":42}";
        std::string frame;
        shell::append_event_frame(frame, StreamForm::binary, "session_output", payload);
        const auto parts = output_parts(frame);
        // Failure messages carry only the first 40 bytes, as one text is 70 KB.
        EXPECT_EQ(parts.bytes, text) << text.substr(0, 40);
        EXPECT_EQ(parts.units, utf16_length(text)) << text.substr(0, 40);
        EXPECT_EQ(parts.thread, "thread-\xc3\xa9");
        EXPECT_EQ(parts.sent_at, 42);
    }
    // A payload made from a document has its keys sorted: the same frame.
    for (const auto& text : texts) {
        const nlohmann::json payload = {{"threadId", "t-2"}, {"data", text}, {"sentAt", 7}};
        std::string frame;
        shell::append_event_frame(frame, StreamForm::binary, "session_output", payload.dump());
        // Guards the loop's premise: were the keys kept in the order given, this would only repeat
        // the loop above.
        ASSERT_TRUE(payload.dump().starts_with("{\"data\":"));
        const auto parts = output_parts(frame);
        EXPECT_EQ(parts.bytes, text) << text.substr(0, 40);
        EXPECT_EQ(parts.thread, "t-2");
        EXPECT_EQ(parts.sent_at, 7);
    }
    // A surrogate pair written as escapes is one character of four bytes, two units.
    std::string frame;
    shell::append_event_frame(frame, StreamForm::binary, "session_output",
                              R"({"threadId":"t","data":"\ud83d\ude00","sentAt":1})");
    EXPECT_EQ(output_parts(frame).bytes, "\xf0\x9f\x98\x80");
    EXPECT_EQ(output_parts(frame).units, 2u);
}

// A channel text frame's parts, read back.
struct ChannelTextParts {
    std::uint32_t units = 0;
    // Both travel as doubles, which hold every integer exactly up to 2^53.
    double id = 0, index = 0;
    std::string kind, bytes;
};

// The body is units (4 bytes), id (8), index (8), one byte for the kind's size, the kind, then the
// text to the end. With "stdout" the text starts at 21 + 6 = 27.
ChannelTextParts channel_text_parts(const std::string& frame) {
    ChannelTextParts parts;
    const std::string_view body = frame_body(frame, shell::FrameKind::channel_text);
    parts.units = static_cast<std::uint32_t>(little_endian(body.substr(0, 4)));
    parts.id = std::bit_cast<double>(little_endian(body.substr(4, 8)));
    parts.index = std::bit_cast<double>(little_endian(body.substr(12, 8)));
    // Read as unsigned, since a kind of 128 bytes or more would otherwise come out as a negative
    // size.
    const auto kind_size = static_cast<unsigned char>(body[20]);
    parts.kind = body.substr(21, kind_size);
    parts.bytes = body.substr(21 + kind_size);
    return parts;
}

TEST(StreamFrames, ARunsOutputMessageIsAChannelTextFrame) {
    for (const std::string kind : {"stdout", "stderr", "system"}) {
        for (const auto& text : output_texts()) {
            // As the run's pump writes it: its kind, then the text's literal.
            const std::string message =
                "{\"kind\":\"" + kind + "\",\"text\":" + nlohmann::json(text).dump() + "}";
            // The writer must append and leave earlier bytes alone. The frame's length must also
            // count its own body only, which is checked once these 6 bytes are cut off.
            std::string frame = "before";
            // The id is 2^53 - 1, the largest that still gets a text frame; the next integer is
            // among the cases that stay channel frames.
            shell::append_channel_message_frame(frame, StreamForm::binary, 9007199254740991ull, 12, message);
            ASSERT_TRUE(frame.starts_with("before"));
            const auto parts = channel_text_parts(frame.substr(6));
            EXPECT_EQ(parts.bytes, text) << text.substr(0, 40);
            EXPECT_EQ(parts.units, utf16_length(text)) << text.substr(0, 40);
            EXPECT_EQ(parts.kind, kind);
            EXPECT_EQ(parts.id, 9007199254740991.0);
            EXPECT_EQ(parts.index, 12);
        }
    }
}

// The text frame is taken only for exactly a kind and then a text, both strings, with nothing
// after. Whatever departs from that keeps its JSON.
TEST(StreamFrames, OtherChannelMessagesStayChannelFrames) {
    struct Case {
        std::string what, message;
        std::uint64_t id = 3;
    };
    // A kind of 256 bytes is one more than its size byte can say. The id 2^53 is turned away
    // because 2^53 + 1 rounds to the same double, so the two could not be told apart.
    const std::vector<Case> cases = {
        {"the text first", R"({"text":"x","kind":"stdout"})"},
        {"a member more", R"({"kind":"stdout","text":"x","more":1})"},
        {"a kind that is not text", R"({"kind":1,"text":"x"})"},
        {"a text that is not text", R"({"kind":"stdout","text":null})"},
        {"a broken escape", R"({"kind":"stdout","text":"\q"})"},
        {"text after it", R"({"kind":"stdout","text":"x"} )"},
        {"a kind too long", "{\"kind\":\"" + std::string(256, 'k') + "\",\"text\":\"x\"}"},
        {"an id a double cannot hold", R"({"kind":"stdout","text":"x"})", 9007199254740992ull},
        {"a string", R"("x")"},
        {"nothing", ""},
    };
    for (const auto& c : cases) {
        std::string frame;
        shell::append_channel_message_frame(frame, StreamForm::binary, c.id, 4, c.message);
        // Stops the test before the body is cut out of a frame that has none.
        ASSERT_GT(frame.size(), shell::kFrameHead) << c.what;
        EXPECT_EQ(frame[0], static_cast<char>(shell::FrameKind::channel)) << c.what;
        // An empty message is written as null, which keeps the body valid JSON.
        const std::string message = c.message.empty() ? "null" : c.message;
        // The message is copied as given, even the one with a broken escape: falling back neither
        // repairs nor drops it.
        EXPECT_EQ(frame.substr(shell::kFrameHead),
                  "{\"id\":" + std::to_string(c.id) + ",\"index\":4,\"message\":" + message + "}")
            << c.what;
    }
    // The server-sent form carries a run's output as it did.
    std::string events;
    // This message would be a text frame in the binary form; here it stays JSON.
    shell::append_channel_message_frame(events, StreamForm::events, 3, 4, R"({"kind":"stdout","text":"x"})");
    EXPECT_EQ(
        events,
        "event: channel\ndata: {\"id\":3,\"index\":4,\"message\":{\"kind\":\"stdout\",\"text\":\"x\"}}\n\n");
}

TEST(StreamFrames, OtherOutputPayloadsAndTargetedOnesStayEventFrames) {
    struct Case {
        std::string what, payload;
        std::optional<std::string_view> target;
    };
    // Key order is no reason to fall back here, unlike for channel messages: an output needs its
    // three fields once each, of the right type and with nothing after them. One sent to a single
    // window falls back as well, because the output frame has no place for a target.
    const std::vector<Case> cases = {
        {"a field more", R"({"threadId":"t","data":"x","sentAt":1,"more":2})", std::nullopt},
        {"a field twice", R"({"threadId":"t","data":"x","data":"y","sentAt":1})", std::nullopt},
        {"text after it", R"({"threadId":"t","data":"x","sentAt":1} )", std::nullopt},
        {"a time that is not a number", R"({"threadId":"t","data":"x","sentAt":"1"})", std::nullopt},
        {"no time", R"({"threadId":"t","data":"x"})", std::nullopt},
        {"data that is not text", R"({"threadId":"t","data":5,"sentAt":1})", std::nullopt},
        {"a broken escape", R"({"threadId":"t","data":"\q","sentAt":1})", std::nullopt},
        {"a cut literal", R"({"threadId":"t","data":"x)", std::nullopt},
        {"sent to one window", R"({"threadId":"t","data":"x","sentAt":1})", "main"},
    };
    for (const auto& c : cases) {
        std::string frame;
        shell::append_event_frame(frame, StreamForm::binary, "session_output", c.payload, c.target);
        ASSERT_GT(frame.size(), shell::kFrameHead) << c.what;
        EXPECT_EQ(frame[0], static_cast<char>(shell::FrameKind::event)) << c.what;
        // The event's JSON as the server-sent form carries it, the payload as it was given.
        std::string expected = "{\"event\":\"session_output\",\"payload\":" + c.payload;
        // The target follows the payload, and is left out altogether when there is none.
        if (c.target) expected += ",\"target\":\"" + std::string(*c.target) + "\"";
        EXPECT_EQ(frame.substr(shell::kFrameHead), expected + "}") << c.what;
    }
}

TEST(StreamFrames, TheServerSentFormIsAsBefore) {
    std::string out;
    // The payload's \n is a backslash and an n, so the JSON stays on one data line; a real line
    // feed there would end the field.
    shell::append_event_frame(out, StreamForm::events, "session_output",
                              R"({"threadId":"t","data":"a\nb","sentAt":1})");
    EXPECT_EQ(out,
              "event: event\ndata: {\"event\":\"session_output\",\"payload\":"
              "{\"threadId\":\"t\",\"data\":\"a\\nb\",\"sentAt\":1}}\n\n");
    // Called without a form, both functions give the server-sent one.
    EXPECT_EQ(shell::ready_frame(StreamForm::events), shell::ready_frame());
    EXPECT_EQ(shell::keep_alive_frame(StreamForm::events), shell::keep_alive_frame());
    // An empty or other name falls to the server-sent form, so a page has to ask for the binary
    // one by name.
    EXPECT_EQ(shell::stream_form(""), StreamForm::events);
    EXPECT_EQ(shell::stream_form("sse"), StreamForm::events);
    EXPECT_EQ(shell::stream_form("binary"), StreamForm::binary);
}

}  // namespace
}  // namespace tarnwick::testing
