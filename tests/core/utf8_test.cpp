/*
 * Checks UTF-8 decoding, repair and encoding, and the cleaning of device display names, against
 * byte strings written out as escapes. The repair and decode tables share one rule: a broken
 * sequence is consumed up to the point where it stops being a possible start, and that stretch
 * counts as one error. The encoder is checked by feeding its output back through the decoder, so a
 * failure there can come from either side. The tests share no state beyond the replacement
 * constant and a helper that repeats text.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

namespace tarnwick::app {
namespace {

// The three bytes that encode U+FFFD, the replacement character. They are well-formed UTF-8
// themselves, so repairing text that already holds them must change nothing.
constexpr std::string_view R = "\xEF\xBF\xBD";

std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// How many replacements come out depends on how far each sequence was still possible. E2 82 E2 82
// AC gives one replacement for the first two bytes, then keeps the euro sign, because the second
// E2 starts afresh. E0 80 AF gives three, because 80 can't follow E0 and no byte joins another.
TEST(Utf8, EachMaximalIllFormedSubpartBecomesOneReplacement) {
    struct Case {
        std::string_view bytes;
        std::string repaired;
    };
    const std::string r = std::string(R);
    // In the last row the literal is split before b, c and d because a hex escape takes in every
    // hex digit after it: "\xC2b" would be read as one escape.
    for (const auto& [bytes, repaired] : std::initializer_list<Case>{
             // Well-formed, including the edges of every range.
             {"", ""},
             {"plain \x7F", "plain \x7F"},
             {"\xC2\x80\xDF\xBF", "\xC2\x80\xDF\xBF"},
             {"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD",
              "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD"},
             {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
             // Cut short: the whole started sequence is one replacement.
             {"\xC3", r},
             {"\xE2\x82", r},
             {"\xF0\x9F\x98", r},
             {"\xF0\x9F\x98x", r + "x"},
             {"\xE2\x82\xE2\x82\xAC", r + "\xE2\x82\xAC"},
             // Overlong forms: the lead cannot start them, so every byte stands alone.
             {"\xC0\xAF", repeated(R, 2)},
             {"\xC1\xBF", repeated(R, 2)},
             {"\xE0\x80\xAF", repeated(R, 3)},
             {"\xE0\x9F\xBF", repeated(R, 3)},
             {"\xF0\x8F\xBF\xBF", repeated(R, 4)},
             // Surrogates.
             {"\xED\xA0\x80", repeated(R, 3)},
             {"\xED\xBF\xBF", repeated(R, 3)},
             // Past U+10FFFF.
             {"\xF4\x90\x80\x80", repeated(R, 4)},
             {"\xF5\x80\x80\x80", repeated(R, 4)},
             {"\xF8\x88\x80\x80\x80", repeated(R, 5)},
             {"\xFF\xFE", repeated(R, 2)},
             // Stray continuation bytes.
             {"\x80", r},
             {"a\xBF\x80z", "a" + repeated(R, 2) + "z"},
             {"\xC3\xA9\xA9", "\xC3\xA9" + r},
             // Unicode's own example: a, <F1 80 80>, <E1 80>, <C2>, b, <80>, c, <80>, <BF>, d.
             {"a\xF1\x80\x80\xE1\x80\xC2"
              "b\x80"
              "c\x80\xBF"
              "d",
              "a" + repeated(R, 3) + "b" + r + "c" + repeated(R, 2) + "d"},
         }) {
        EXPECT_EQ(to_valid_utf8(bytes), repaired) << ::testing::PrintToString(bytes);
        // Text is valid exactly when repair leaves it alone, so the same row also gives the
        // expected verdict.
        EXPECT_EQ(is_valid_utf8(bytes), bytes == repaired) << ::testing::PrintToString(bytes);
    }
}

// The code points encode to 1, 2, 3, 4 and 4 bytes, and the decoder must report the length that
// was appended.
TEST(Utf8, EncodesEachLengthAndNothingPastTheLastCodePoint) {
    for (char32_t cp : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'}) {
        std::string out;
        append_utf8(out, cp);
        const Utf8Unit unit = decode_utf8(out);
        EXPECT_TRUE(unit.valid);
        EXPECT_EQ(unit.code_point, cp);
        EXPECT_EQ(unit.length, out.size());
    }
    // Starting from "x" shows that a value one past U+10FFFF adds nothing and leaves the earlier
    // text in place.
    std::string out = "x";
    append_utf8(out, 0x110000);
    EXPECT_EQ(out, "x");
}

// Decoding looks at the first unit and ignores what follows, as in "Ab". For a bad unit the length
// is how far to advance: E2 82 x gives 2, so the next decode starts at x and loses no good text.
TEST(Utf8, DecodesOneUnit) {
    struct Case {
        std::string_view bytes;
        char32_t code_point;
        std::size_t length;
        bool valid;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"Ab", U'A', 1, true},
             {"\xC3\xA9", U'\u00E9', 2, true},
             {"\xE2\x82\xAC", U'\u20AC', 3, true},
             {"\xF0\x9F\x98\x80!", U'\U0001F600', 4, true},
             {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, true},
             {"\xF0\x9F\x98", U'\uFFFD', 3, false},
             {"\xE2\x82x", U'\uFFFD', 2, false},
             {"\xE0\x80\x80", U'\uFFFD', 1, false},
             {"\xED\xA0\x80", U'\uFFFD', 1, false},
             {"\xF4\x90\x80\x80", U'\uFFFD', 1, false},
             {"\xC1\x81", U'\uFFFD', 1, false},
             {"\x80", U'\uFFFD', 1, false},
         }) {
        const Utf8Unit unit = decode_utf8(c.bytes);
        EXPECT_EQ(unit.code_point, c.code_point) << ::testing::PrintToString(c.bytes);
        EXPECT_EQ(unit.length, c.length) << ::testing::PrintToString(c.bytes);
        EXPECT_EQ(unit.valid, c.valid) << ::testing::PrintToString(c.bytes);
    }
}

TEST(DeviceDisplayName, ControlsDroppedSixtyFourKeptTrimmed) {
    EXPECT_EQ(device_display_name(" \t\x01\n "), "Mobile device");
    EXPECT_EQ(device_display_name("  Ana\x07's phone  "), "Ana's phone");
    EXPECT_EQ(device_display_name(std::string(100, 'x')), std::string(64, 'x'));
    // The cut comes before the last trim: 63 letters and two spaces are cut at 64, which leaves
    // one trailing space, and that must go too.
    EXPECT_EQ(device_display_name(std::string(63, 'x') + "  y"), std::string(63, 'x'));
    // C2 85 is the control character U+0085, so controls are recognised as code points and not
    // just as single bytes below 0x20. The accented letters stay whole.
    EXPECT_EQ(device_display_name("\xC2\x85t\xC3\xA9l\xC3\xA9phone"), "t\xC3\xA9l\xC3\xA9phone");
}

}  // namespace
}  // namespace tarnwick::app
