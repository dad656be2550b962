/*
 * Checks the way from file bytes to text and back: decoding with a given encoding, guessing one
 * when none is given, and encoding with an optional byte order mark. Most cases are tables of raw
 * bytes and the UTF-8 text expected from them, which makes each expectation independent of the
 * encoder. Detection is tried both on bytes in memory and on files, and the two must agree. The
 * tests that touch the disk work in a temporary folder that vanishes with the test, also when an
 * ASSERT ends it early.
 */
#include "encodings/encoding.h"

#include <stdlib.h>

#include <fstream>

#include <gtest/gtest.h>

namespace tarnwick::encodings {
namespace {

// A folder of its own, removed with what it holds.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        // mkdtemp overwrites the six X characters in place with a unique ending, so it needs a
        // writable string and not a literal.
        std::string name = (std::filesystem::temp_directory_path() / "encodings-XXXXXX").string();
        path = ::mkdtemp(name.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

const TextEncoding kUtf8{"UTF-8"};
const TextEncoding kCp1252{"windows-1252"};
const TextEncoding kUtf16le{"UTF-16LE"};
const TextEncoding kUtf16be{"UTF-16BE"};

TEST(Encoding, LineEndings) {
    EXPECT_EQ(normalize_line_endings("a\r\nb\rc\n"), "a\nb\nc\n");
    EXPECT_EQ(normalize_line_endings("a\r\r\nb"), "a\n\nb");
    std::string storage;
    std::string_view plain = "no carriage return here\n";
    // Equal pointers show that the input view itself is returned when there is no "\r" to replace.
    EXPECT_EQ(normalize_line_endings(plain, storage).data(), plain.data());
    // One lone CR and one CRLF: CRLF is preferred. Without a line break the answer is "\n".
    EXPECT_EQ(detect_line_ending("x\ry\r\n"), "\r\n");
    EXPECT_EQ(detect_line_ending("x\ry"), "\r");
    EXPECT_EQ(detect_line_ending(""), "\n");
    EXPECT_EQ(detect_line_ending("x\ny"), "\n");
}

TEST(Encoding, ByteOrderMarks) {
    struct Case {
        std::string bytes;
        TextEncoding encoding;
        std::string text;
    };
    // A mark is dropped only if it belongs to the encoding asked for. Under windows-1252 the UTF-8
    // mark turns into three letters, and FF FE read as UTF-16BE gives U+FFFE, after which "a\0"
    // becomes U+6100. The literals are split before "a" because it is a hex digit and would extend
    // the \xBF escape; those with a zero byte need an explicit length.
    const std::vector<Case> cases = {
        {"\xEF\xBB\xBF"
         "a",
         kUtf8, "a"},
        {"\xEF\xBB\xBF"
         "a",
         kCp1252,
         "\xC3\xAF\xC2\xBB\xC2\xBF"
         "a"},
        {std::string("\xFF\xFE"
                     "a\0",
                     4),
         kUtf16le, "a"},
        {std::string("\xFF\xFE"
                     "a\0",
                     4),
         kUtf16be, "\xEF\xBF\xBE\xE6\x84\x80"},
        {"\xFE\xFF", kUtf16be, ""},
        {"\xFE", kUtf16be, "\xEF\xBF\xBD"},
        {"a\x80\x81\x8D\x8F\x90\x9D", kCp1252, "a\xE2\x82\xAC\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        {"caf\xC3\xA9\xFF", kUtf8, "caf\xC3\xA9\xEF\xBF\xBD"},
        {"\x82\xA0", TextEncoding{"Shift_JIS"}, "\xE3\x81\x82"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_file_text(c.bytes, c.encoding), c.text) << c.encoding.name;
    EXPECT_EQ(bom_encoding("\xEF\xBB\xBF"), kUtf8);
    EXPECT_EQ(bom_encoding("\xFF\xFE"), kUtf16le);
    EXPECT_EQ(bom_encoding("\xFE\xFF"), kUtf16be);
    EXPECT_EQ(bom_encoding("\xFF"), std::nullopt);
}

TEST(Encoding, BinaryDetection) {
    std::string nul("a\0b", 3);
    EXPECT_TRUE(looks_binary(nul, kUtf8));
    EXPECT_TRUE(looks_binary(nul, kCp1252));
    // Zero bytes are ordinary in UTF-16, where each ASCII character has one, so they say nothing
    // about binary content there.
    EXPECT_FALSE(looks_binary(nul, kUtf16le));
    EXPECT_FALSE(looks_binary("", kUtf8));
    // With a known encoding the whole content is searched: the zero byte at offset 99,999 still
    // counts.
    std::string late(100000, 'x');
    late.back() = '\0';
    EXPECT_TRUE(looks_binary(late, kUtf8));
}

// Bytes of no known encoding: text unless a NUL in the first 8 KiB is not the shape of UTF-16 text;
// the decoder reads the same bytes the same way.
TEST(Encoding, BinaryDetectionWithoutAnEncoding) {
    std::string utf16le;
    // The braces build a string of two characters; with parentheses the first argument would be
    // taken as a count.
    for (char c : std::string("hello world, some text")) utf16le += std::string{c, '\0'};
    std::string utf16be;
    for (char c : std::string("hello world, some text")) utf16be += std::string{'\0', c};
    // A single zero byte among 16 does not show the alternation of UTF-16 text, so this one is
    // binary.
    std::string one_zero(16, 'a');
    one_zero[8] = '\0';
    struct Case {
        std::string bytes;
        bool binary;
    };
    // A mark decides before the zero bytes are looked at, hence three of them after the UTF-8 mark
    // are not binary. In the last case the zero byte sits at offset 9000, past the 8192 that are
    // examined.
    for (const auto& c : std::vector<Case>{{"", false},
                                           {"plain text\n", false},
                                           {utf16le, false},
                                           {"\xFF\xFE" + utf16le, false},
                                           {utf16be, false},
                                           {one_zero, true},
                                           {std::string(1, '\0'), true},
                                           {"\xEF\xBB\xBF" + std::string(3, '\0'), false},
                                           {std::string(9000, 'a') + std::string(1, '\0'), false}}) {
        EXPECT_EQ(looks_binary(c.bytes), c.binary) << c.bytes.size();
        EXPECT_EQ(decode_text_detected(c.bytes).binary, c.binary) << c.bytes.size();
    }
}

TEST(Encoding, EncodeRoundTripsAndRefuses) {
    EXPECT_EQ(encode_file_bytes("a\xE2\x82\xAC", kCp1252, false).value(), "a\x80");
    EXPECT_EQ(decode_file_text("a\x80", kCp1252), "a\xE2\x82\xAC");
    // windows-1252 assigns no printable character to 0x81 and 0x9D. They map to the control
    // characters of the same number, so such bytes survive reading and saving.
    EXPECT_EQ(encode_file_bytes("\xC2\x81\xC2\x9D", kCp1252, false).value(), "\x81\x9D");
    auto refused = encode_file_bytes("a\xF0\x9F\x98\x80", kCp1252, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "text contains characters not representable in windows-1252");
    // ISO-8859-2 has no euro sign, so encoding fails instead of writing a substitute.
    EXPECT_FALSE(encode_file_bytes("\xE2\x82\xAC", TextEncoding{"ISO-8859-2"}, false));
    EXPECT_EQ(encode_file_bytes("\xC5\x91", TextEncoding{"ISO-8859-2"}, false).value(), "\xF5");
    EXPECT_EQ(encode_file_bytes("a", kUtf8, true).value(),
              "\xEF\xBB\xBF"
              "a");
    EXPECT_EQ(encode_file_bytes("a", kUtf16be, true).value(), std::string("\xFE\xFF\0a", 4));
    // The character is the pair D83D DE00, written low byte first.
    EXPECT_EQ(encode_file_bytes("\xF0\x9F\x98\x80", kUtf16le, false).value(),
              std::string("\x3D\xD8\x00\xDE", 4));
    // A mark is asked for but windows-1252 has none, so the request has no effect.
    EXPECT_EQ(encode_file_bytes("a", kCp1252, true).value(), "a");
    EXPECT_EQ(encode_file_bytes("\xE3\x81\x82", TextEncoding{"Shift_JIS"}, false).value(), "\x82\xA0");
    EXPECT_EQ(encode_file_bytes("x", TextEncoding{"replacement"}, false).value(), "x");
    // UTF-16LE with its mark, there and back.
    auto bytes = encode_file_bytes("h\xC3\xA9\n", kUtf16le, true).value();
    EXPECT_EQ(bom_encoding(bytes), kUtf16le);
    EXPECT_EQ(decode_file_text(bytes, kUtf16le), "h\xC3\xA9\n");
}

TEST(Encoding, Labels) {
    // Labels are trimmed and matched without regard to case, and they lead to the names of the web
    // Encoding Standard: Latin-1 means windows-1252 and plain UTF-16 means little-endian.
    EXPECT_EQ(TextEncoding::for_label(" Latin1 ")->name, "windows-1252");
    EXPECT_EQ(TextEncoding::for_label("utf8")->name, "UTF-8");
    EXPECT_EQ(TextEncoding::for_label("utf-16")->name, "UTF-16LE");
    EXPECT_EQ(TextEncoding::for_label("sjis")->name, "Shift_JIS");
    EXPECT_EQ(TextEncoding::for_label("koi8-u")->name, "KOI8-U");
    EXPECT_FALSE(TextEncoding::for_label("klingon"));
}

TEST(Encoding, DetectionOfMarksUtf16AndBinary) {
    struct Case {
        std::string bytes;
        std::string text, label;
        bool bom, binary;
    };
    // Binary content gives empty text and the label utf-8. Four bytes with alternating zeros are
    // UTF-16 even without a mark, while three bytes with one zero are binary. In the French line
    // \xE9 before a space is not valid UTF-8, so a single-byte encoding is chosen.
    const std::vector<Case> cases = {
        {"", "", "utf-8", false, false},
        {std::string("\0", 1), "", "utf-8", false, true},
        {std::string("A\0B", 3), "", "utf-8", false, true},
        {"\xFF\xFE", "", "utf-16le", true, false},
        {std::string("A\0B\0", 4), "AB", "utf-16le", false, false},
        {std::string("\0A\0B", 4), "AB", "utf-16be", false, false},
        {"\xEF\xBB\xBFhi", "hi", "utf-8", true, false},
        {"plain \xC3\xA9", "plain \xC3\xA9", "utf-8", false, false},
        {"Le caf\xE9 est tr\xE8s bon, d\xE9j\xE0 vu \xE0 la fen\xEAtre.\n",
         "Le caf\xC3\xA9 est tr\xC3\xA8s bon, d\xC3\xA9j\xC3\xA0 vu \xC3\xA0 la fen\xC3\xAAtre.\n",
         "windows-1252", false, false},
    };
    for (const auto& c : cases) {
        auto decoded = decode_text_detected(c.bytes);
        EXPECT_EQ(decoded.text, c.text) << c.label;
        EXPECT_EQ(decoded.encoding.label(), c.label) << c.text;
        EXPECT_EQ(decoded.bom, c.bom) << c.label;
        EXPECT_EQ(decoded.binary, c.binary) << c.label;
    }
    // A zero byte past the first 8 KiB does not make a file binary.
    std::string late(9000, 'x');
    late.back() = '\0';
    EXPECT_FALSE(decode_text_detected(late).binary);
}

// A file's encoding read from disk is what its bytes give, a file larger than a read as well.
TEST(Encoding, DetectionOfAFileOnDiskReadsAllOfIt) {
    TempFolder folder;
    // Only the byte at offset 1,048,579 shows that this is not UTF-8; a detection that stopped
    // after a first block would answer differently.
    std::string late(1 << 20, 'a');
    late += "caf\xE9\n";
    struct Case {
        std::string name, bytes;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"utf8", "plain \xC3\xA9\n"},
        {"cp1252", "Le caf\xE9 est tr\xE8s bon, d\xE9j\xE0 vu \xE0 la fen\xEAtre.\n"},
        {"utf16", std::string("\xFF\xFEh\0i\0", 6)},
        {"late", late},
    };
    for (const auto& c : cases) {
        // The temporary stream is closed at the end of the statement, so the bytes are on disk
        // before the next line reads them.
        std::ofstream(folder.path / c.name, std::ios::binary) << c.bytes;
        EXPECT_EQ(detect_file_encoding_of(folder.path / c.name), detect_file_encoding(c.bytes)) << c.name;
    }
    // A file that cannot be found gives UTF-8 and no error.
    EXPECT_EQ(detect_file_encoding_of(folder.path / "missing"), kUtf8);
}

TEST(Encoding, ReadingFilesByLabelAndEncodingText) {
    TempFolder folder;
    const auto file = folder.path / "marked.txt";
    std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBF"
                                             "abc";
    EXPECT_EQ(read_text_file_as(file, " UTF-8 ")->encoding, "utf-8");
    EXPECT_TRUE(read_text_file_as(file, "utf8")->bom);
    EXPECT_EQ(read_text_file_as(file, "latin1")->encoding, "windows-1252");
    // The file begins with the UTF-8 mark, which is no mark for UTF-16LE, so none is reported.
    auto other_mark = read_text_file_as(file, "utf-16le");
    EXPECT_FALSE(other_mark->bom);
    auto unknown = read_text_file_as(file, "klingon");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "unknown encoding klingon");
    EXPECT_EQ(unknown.error().kind, editor::IoErrorClass::invalid);
    auto folder_read = read_text_file(folder.path);
    ASSERT_FALSE(folder_read);
    EXPECT_EQ(folder_read.error().message, folder.path.string() + " is a directory");

    auto refused = encode_text("a\xE4\xB8\xAD", "windows-1252", false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "text contains characters not representable in windows-1252 (e.g. '\xE4\xB8\xAD')");
    // The "e" is representable but the combining accent U+0301 is not. It appears as an escape in
    // the message, since printed raw it would attach itself to the quote.
    auto combining = encode_text("e\xCC\x81", "windows-1252", false);
    EXPECT_EQ(combining.error().message,
              "text contains characters not representable in windows-1252 (e.g. '\\u{301}')");
    EXPECT_EQ(encode_text("a", "utf-16be", true).value(), std::string("\xFE\xFF\0a", 4));
    EXPECT_EQ(encode_text("a", "windows-1252", true).value(), "a");
}

TEST(Encoding, SizeMarksAndTheOpeningLimit) {
    TempFolder folder;
    // Writes four bytes and lets resize_file extend the file with zeros, which spares writing half
    // a gigabyte. The stream is a temporary, so it is closed before the size changes.
    auto sized = [&](std::string name, std::uint64_t size) {
        auto file = folder.path / name;
        std::ofstream(file, std::ios::binary) << "text";
        std::filesystem::resize_file(file, size);
        return file;
    };
    // 5 MiB is 5,242,880 bytes and 512 MiB is 536,870,912; each file is one byte over. The first
    // is opened and marked large, the second is refused.
    auto large = read_text_file(sized("large", 5'242'881));
    ASSERT_TRUE(large);
    EXPECT_TRUE(large->large);
    EXPECT_FALSE(large->huge);
    auto refused = read_text_file(sized("refused", 536'870'913));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, editor::IoErrorClass::too_large);
    EXPECT_EQ(refused.error().message,
              (folder.path / "refused").string() + " is too large to open (512 MiB)");
}

TEST(Encoding, DiffOutputDecodesHeadersAsUtf8AndHunksInTheFileEncoding) {
    // The same byte is read in two ways: \xE9 in the hunk is an e with acute in windows-1252, but
    // in the second header it is invalid UTF-8 and becomes U+FFFD. The new "diff --git" line
    // therefore has to end the hunk.
    std::string out = "diff --git a/f\xFF b/f\n@@ -1 +1 @@\n+\xE9\ndiff --git a/g\xE9 b/g\n";
    EXPECT_EQ(decode_diff_output(out, kCp1252),
              "diff --git a/f\xEF\xBF\xBD b/f\n@@ -1 +1 @@\n+\xC3\xA9\ndiff --git a/g\xEF\xBF\xBD b/g\n");
}

}  // namespace
}  // namespace tarnwick::encodings
