/*
 * Tests a UTF-8 decoder that takes its input in chunks and replaces broken bytes with U+FFFD.
 * Bytes go in through push, which appends finished text and holds back an incomplete character;
 * finish then settles whatever is still held. A hand-written table fixes what each push gives, and
 * random streams compare the chunked result with a separate reference decoder and with the
 * one-shot decode_utf8_lossy.
 */
#include "term/utf8.h"

#include <random>

#include <gtest/gtest.h>

namespace tarnwick::term {
namespace {

const std::string fffd(replacement_character);

// An independent whole-stream decoder (the WHATWG Encoding Standard's UTF-8 decoder, which
// substitutes maximal subparts the same way), as the reference for chunked decoding.
std::string reference_decode(std::string_view input) {
    std::string out;
    // needed is the number of continuation bytes the current character calls for, 0 between
    // characters; seen is how many have arrived.
    unsigned needed = 0, seen = 0;
    // The range allowed for the next continuation byte. Some lead bytes narrow it for the byte
    // right after them.
    unsigned char lower = 0x80, upper = 0xBF;
    std::size_t start = 0;
    for (std::size_t i = 0; i < input.size();) {
        unsigned char b = static_cast<unsigned char>(input[i]);
        if (needed == 0) {
            start = i;
            ++i;
            if (b <= 0x7F) {
                out += static_cast<char>(b);
            } else if (b >= 0xC2 && b <= 0xDF) {
                needed = 1;
            } else if (b >= 0xE0 && b <= 0xEF) {
                // After E0, a byte below A0 would be an overlong form; after ED, one above 9F
                // would be a surrogate. F0 and F4 below likewise rule out overlong forms and
                // values above U+10FFFF.
                if (b == 0xE0) lower = 0xA0;
                if (b == 0xED) upper = 0x9F;
                needed = 2;
            } else if (b >= 0xF0 && b <= 0xF4) {
                if (b == 0xF0) lower = 0x90;
                if (b == 0xF4) upper = 0x8F;
                needed = 3;
            } else {
                out += fffd;
            }
            continue;
        }
        // The bytes so far become one U+FFFD, and i stays put. For E2 82 41 that gives one U+FFFD
        // for the first two bytes, then "A". For ED A0 80, A0 is out of range and then fails as a
        // start, as does 80, giving three.
        if (b < lower || b > upper) {
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out += fffd;
            continue;  // the byte is looked at again as a new start
        }
        // The narrowed range holds only for the second byte; later ones may be anything from 80 to
        // BF.
        lower = 0x80;
        upper = 0xBF;
        ++seen;
        ++i;
        if (seen == needed) {
            out.append(input.substr(start, i - start));
            needed = seen = 0;
        }
    }
    // A character cut off by the end of input gives one U+FFFD however many of its bytes arrived.
    if (needed != 0) out += fffd;
    return out;
}

std::string decode_chunks(const std::vector<std::string>& chunks,
                          std::vector<std::string>* pieces = nullptr) {
    Utf8Decoder decoder;
    std::string out;
    for (const auto& c : chunks) {
        // Records what this push alone added. Text from finish is in the returned string but in
        // none of the pieces, so "ab" followed by F0 9F gives the piece "ab" and the result "ab"
        // plus U+FFFD.
        std::size_t before = out.size();
        decoder.push(c, out);
        if (pieces) pieces->push_back(out.substr(before));
    }
    decoder.finish(out);
    return out;
}

TEST(Utf8Decoder, ChunkEdgesFromTheTable) {
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        std::vector<std::string> pieces;  // what each push appends
        std::string finished;             // the whole text after finish
    };
    for (const auto& c : std::vector<Case>{
             {"ascii", {"plain text"}, {"plain text"}, "plain text"},
             {"split two-byte", {"\xC3", "\xA9"}, {"", "é"}, "é"},
             {"four bytes over three chunks", {"\xF0\x9F", "\x98", "\x80"}, {"", "", "😀"}, "😀"},
             {"incomplete at the end", {"ab\xF0\x9F"}, {"ab"}, "ab" + fffd},
             {"lone FF",
              {"a\xFF"
               "b"},
              {"a" + fffd + "b"},
              "a" + fffd + "b"},
             {"broken by the next chunk", {"\xC3", "A"}, {"", fffd + "A"}, fffd + "A"},
             {"empty pending at finish", {"ok"}, {"ok"}, "ok"},
             {"lone continuation", {"x\x80y"}, {"x" + fffd + "y"}, "x" + fffd + "y"},
             {"overlong form", {"\xC0\xAF"}, {fffd + fffd}, fffd + fffd},
             {"surrogate", {"\xED\xA0\x80"}, {fffd + fffd + fffd}, fffd + fffd + fffd},
             {"above U+10FFFF", {"\xF4\x90\x80\x80"}, {fffd + fffd + fffd + fffd}, fffd + fffd + fffd + fffd},
             {"truncated then ascii",
              {"\xE2\x82"
               "A"},
              {fffd + "A"},
              fffd + "A"},
             {"pending then invalid continuation", {"\xE0", "\x80"}, {"", fffd + fffd}, fffd + fffd},
         }) {
        std::vector<std::string> pieces;
        EXPECT_EQ(decode_chunks(c.chunks, &pieces), c.finished) << c.what;
        EXPECT_EQ(pieces, c.pieces) << c.what;
    }
}

TEST(Utf8Decoder, HoldsOnlyTheIncompleteCharacter) {
    Utf8Decoder decoder;
    std::string out;
    decoder.push("abc\xF0\x9F\x98", out);
    EXPECT_EQ(out, "abc");
    // The held bytes are kept raw, so the next push can complete the character with its last byte.
    EXPECT_EQ(decoder.pending(), "\xF0\x9F\x98");
    decoder.push(
        "\x80"
        "def",
        out);
    EXPECT_EQ(out, "abc😀def");
    EXPECT_TRUE(decoder.pending().empty());
}

TEST(Utf8Decoder, ChunkedDecodingEqualsWholeStreamDecoding) {
    // Streams built from pieces that are valid, broken and borderline, cut at random places.
    const std::vector<std::string> alphabet{
        "a",    "~",        "é",        "€",        "😀",    "\xF4\x8F\xBF\xBF", "\x80",
        "\xBF", "\xC0",     "\xC1",     "\xC2",     "\xE0", "\xE0\x9F",         "\xE0\xA0",
        "\xED", "\xED\x9F", "\xED\xA0", "\xEF\xBF", "\xF0", "\xF0\x8F",         "\xF0\x90",
        "\xF4", "\xF4\x90", "\xF5",     "\xFF",     "\n",
    };
    // The fixed seed gives the same streams on every run, so a reported round number can be
    // reproduced.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 4000; ++round) {
        std::string stream;
        std::size_t parts = rng() % 24;
        for (std::size_t p = 0; p < parts; ++p) stream += alphabet[rng() % alphabet.size()];
        std::vector<std::string> chunks;
        for (std::size_t i = 0; i < stream.size();) {
            // Chunks of 1 to 5 bytes can cut a character at any inner position; substr shortens
            // the last chunk to what is left.
            std::size_t len = 1 + rng() % 5;
            chunks.push_back(stream.substr(i, len));
            i += len;
        }
        std::vector<std::string> pieces;
        std::string chunked = decode_chunks(chunks, &pieces);
        // Where the cuts fall must not change the text, so the chunked result has to equal
        // decoding the stream in one go.
        ASSERT_EQ(chunked, reference_decode(stream)) << "round " << round;
        ASSERT_EQ(decode_utf8_lossy(stream), chunked);
        // Every piece appended by one push is valid UTF-8 on its own: no character is ever split.
        for (const auto& piece : pieces) ASSERT_EQ(reference_decode(piece), piece) << "round " << round;
    }
}

TEST(Utf8Decoder, LongValidTextPassesUnchanged) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "línea " + std::to_string(i) + " — ok 😀\n";
    std::vector<std::string> chunks;
    // The step of 4093 bytes ignores line and character limits, so a cut can land inside a
    // multi-byte character of this valid text.
    for (std::size_t i = 0; i < text.size(); i += 4093) chunks.push_back(text.substr(i, 4093));
    EXPECT_EQ(decode_chunks(chunks), text);
}

}  // namespace
}  // namespace tarnwick::term
