/*
 * Compares the project's own JSON string writer with nlohmann's output, first on valid text and
 * then on broken UTF-8, where bad bytes become U+FFFD. The same bytes then go through the
 * streaming writer in pieces, which must give the same result as one call. The last test covers
 * the rule for where a buffer may be cut without splitting a character.
 */
#include "core/json_text.h"

#include <limits>

#include <gtest/gtest.h>

#include "core/utf8.h"
#include "core/wire.h"

namespace tarnwick::app {
namespace {

using nlohmann::json;

std::string text_of(const json& value) {
    std::string out;
    append_json_value(out, value);
    return out;
}

// Lines must read back with any JSON reader, so valid text is written exactly as nlohmann does.
TEST(JsonText, ValidTextIsWrittenAsTheJsonLibraryWritesIt) {
    std::vector<std::string> texts = {"", "plain", "Ñandú ✓ 😀", "tab\there", "\x7f", "a/b", "\"q\" \\"};
    // Covers each ASCII byte, control characters and NUL included; the count-and-char constructor
    // keeps the NUL, which a C string would drop.
    for (int c = 0; c < 0x80; ++c) texts.push_back(std::string(1, static_cast<char>(c)));
    for (const auto& text : texts) EXPECT_EQ(text_of(text), json(text).dump()) << json(text).dump();
}

TEST(JsonText, ScalarsAndNestedValues) {
    // The two integer limits matter because the lowest int64 has no positive counterpart and the
    // highest uint64 does not fit a signed type.
    for (const json& value :
         {json(0), json(-1), json(std::numeric_limits<std::int64_t>::min()),
          json(std::numeric_limits<std::uint64_t>::max()), json(true), json(false), json(nullptr), json(1.5),
          json(-0.25), json::array({1, "x", nullptr}), json{{"b", 1}, {"a", {true}}}}) {
        EXPECT_EQ(text_of(value), value.dump());
    }
}

TEST(JsonText, BrokenUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string_view bytes, text;
    };
    // A sequence that starts well and breaks off gives one replacement, so e2 82 before x becomes
    // a single U+FFFD. Where the second byte is already not allowed, as in c0 af, ed a0 80 (a
    // surrogate) or f4 90 (above U+10FFFF), each byte gets its own. Literals are split where the
    // next letter would be read as a hex digit.
    for (auto [bytes, text] : std::initializer_list<Case>{
             {"a\xff"
              "b",
              "a\uFFFDb"},
             {"\xe2\x82x", "\uFFFDx"},
             {"\xc0\xaf", "\uFFFD\uFFFD"},
             {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
             {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
             {"end\xf0\x9f\x98", "end\uFFFD"},
             {"\xf0\x9f\x98\x80", "\U0001F600"},
         }) {
        EXPECT_EQ(to_valid_utf8(bytes), text);
        EXPECT_EQ(text_of(std::string(bytes)), json(std::string(text)).dump());
    }
}

// The bulk writer against the JSON library's own replacing writer (what the wire used before), with
// each case placed at every offset of an 8-byte word and inside a long plain run, so both the
// word-at-a-time scan and the byte path meet every byte.
TEST(JsonText, BulkEscaperWritesWhatTheWireWrites) {
    const std::vector<std::string> cases = {
        "plain text with spaces and digits 0123456789",
        "\"quoted\"",
        "back\\slash\\",
        std::string("nul\0in", 6),
        "\x01\x02\x1b[31mred\x1b[0m\r\n\t\b\f\x1f\x7f",
        "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80 \xe4\xb8\xad\xe6\x96\x87",
        "lone \xff byte, \xc0\xaf overlong, \xed\xa0\x80 surrogate, \xf4\x90\x80\x80 too high",
        "cut \xe2\x82 mid, cut at the end \xf0\x9f\x98",
        "stray \x80\xbf"
        " continuations",
    };
    for (const std::string& text : cases) {
        // Pads 0 to 8 shift the case through all eight positions in a word and once past it.
        for (std::size_t pad = 0; pad < 9; ++pad) {
            for (const std::string& bytes : {std::string(pad, 'a') + text, text + std::string(pad, 'b'),
                                             std::string(64 + pad, 'x') + text + std::string(64, 'y')}) {
                // Starting from a non-empty string shows that the writer appends and leaves what
                // was there alone.
                std::string out = "prefix:";
                append_json_string(out, bytes);
                EXPECT_EQ(out, "prefix:" + to_wire(json(bytes))) << to_wire(json(bytes));
            }
        }
    }
}

TEST(JsonText, TextInPiecesCutAnywhereIsTheTextAtOnce) {
    const std::string bytes =
        "a\xc3\xa9\xe2\x9c\x93\xf0\x9f\x98\x80\\\"\x1b\xff\xe2\x82z\xf0\x9f\x98\x80\xc3";
    std::string whole;
    append_json_string_body(whole, bytes);
    // Tries each pair of cuts, equal ones included, so empty pieces occur too. With first = 7 and
    // second = 8 the first emoji is spread over all three pushes and has to be held back until its
    // last byte arrives. The lone c3 at the end can only be settled by finish.
    for (std::size_t first = 0; first <= bytes.size(); ++first) {
        for (std::size_t second = first; second <= bytes.size(); ++second) {
            JsonStringStream stream;
            std::string out;
            stream.push(out, std::string_view(bytes).substr(0, first));
            stream.push(out, std::string_view(bytes).substr(first, second - first));
            stream.push(out, std::string_view(bytes).substr(second));
            stream.finish(out);
            ASSERT_EQ(out, whole) << first << " " << second;
        }
    }
}

TEST(JsonText, CompletePrefixHoldsOnlyACharacterTheEndCutShort) {
    struct Case {
        std::string_view bytes;
        std::size_t complete;
    };
    // Only a start that more bytes could still complete is left out: "ab" plus e2 82 gives 2.
    // Bytes that can never become valid, such as c0, ff or a stray 82, count as complete, since
    // waiting would not help; e2 followed by '(' is broken, not cut short.
    for (auto [bytes, complete] : std::initializer_list<Case>{
             {"", 0},
             {"abc", 3},
             {"ab\xc3", 2},
             {"ab\xe2\x82", 2},
             {"ab\xf0\x9f\x98", 2},
             {"ab\xf0\x9f\x98\x80", 6},
             {"ab\xc0", 3},
             {"ab\xff", 3},
             {"ab\x82", 3},
             {"\xe2\x28", 2},
         }) {
        // The replace handler is needed because dump throws on invalid UTF-8 by default, and these
        // cases contain it.
        EXPECT_EQ(utf8_complete_prefix(bytes), complete)
            << json(std::string(bytes)).dump(-1, ' ', false, json::error_handler_t::replace);
    }
}

}  // namespace
}  // namespace tarnwick::app
