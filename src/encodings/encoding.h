// File bytes as text in the file's own character encoding and back: the WHATWG encodings, byte-order
// marks, UTF-16 with or without a mark, binary detection and line endings, for version control and
// the editor alike. Reading a text file applies the editor's size marks.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "core/io_error.h"

namespace tarnwick::encodings {

using editor::EditorIoError;

template <class T>
using EncodingResult = Expected<T, EditorIoError>;

// One encoding of the WHATWG Encoding Standard, by its canonical name ("UTF-8", "windows-1252").
struct TextEncoding {
    std::string name = "UTF-8";

    static TextEncoding utf8() { return {}; }
    // The encoding a WHATWG label names (case and surrounding blanks ignored), or none.
    static std::optional<TextEncoding> for_label(std::string_view label);
    bool is_utf16() const { return name == "UTF-16LE" || name == "UTF-16BE"; }
    // The name in lower case, as a document keeps it ("utf-16le", "shift_jis").
    std::string label() const;
    bool operator==(const TextEncoding&) const = default;
};

// Over 5 MiB a file is large, over 50 MiB huge; over 512 MiB it is not opened at all.
inline constexpr std::uint64_t kLargeFileBytes = 5'242'880;
inline constexpr std::uint64_t kHugeFileBytes = 52'428'800;
inline constexpr std::uint64_t kOpenLimitBytes = 536'870'912;
// How far the binary and UTF-16 test looks.
inline constexpr std::size_t kBinaryProbeBytes = 8192;

// The encoding of a file from its bytes: its byte-order mark, UTF-8 when the bytes are valid UTF-8
// or hold a NUL, else what the detector names when it is a known label, else UTF-8.
TextEncoding detect_file_encoding(std::string_view bytes);
// The same for a file on disk (its first 16 MiB); UTF-8 when it cannot be read.
TextEncoding detect_file_encoding_of(const std::filesystem::path& path);
// The encoding whose byte-order mark starts the bytes, or none.
std::optional<TextEncoding> bom_encoding(std::string_view bytes);
// Never fails: malformed sequences become U+FFFD; only a BOM of the same encoding is dropped.
std::string decode_file_text(std::string_view bytes, const TextEncoding& encoding);
// A NUL byte anywhere, except in UTF-16 text.
bool looks_binary(std::string_view bytes, const TextEncoding& encoding);
// Bytes whose encoding is not known yet: a NUL among the first 8 KiB, unless they open with a
// byte-order mark or have the shape of UTF-16 text (as decode_text_detected reads them).
bool looks_binary(std::string_view bytes);
// Fails with "text contains characters not representable in <name>" (InvalidInput) and writes
// nothing.
EncodingResult<std::string> encode_file_bytes(std::string_view text, const TextEncoding& encoding,
                                              bool with_bom);
// "\r\n" then lone "\r" become "\n"; the input itself (no copy) when it holds no "\r".
std::string_view normalize_line_endings(std::string_view text, std::string& storage);
std::string normalize_line_endings(std::string_view text);
// "\r\n" when any CRLF occurs, else "\r" when any CR, else "\n".
std::string_view detect_line_ending(std::string_view text);
// git diff output of one file: headers as UTF-8, hunk lines in the file's encoding.
std::string decode_diff_output(std::string_view bytes, const TextEncoding& encoding);

// Bytes read as text with the encoding found out: marks, UTF-16 without a mark, binary, UTF-8, and
// the detector's guess for the rest.
struct DecodedText {
    std::string text;
    TextEncoding encoding;
    bool bom = false;
    // Not text: the text is empty and the encoding UTF-8.
    bool binary = false;
};
// Never fails. Valid UTF-8 without a mark becomes the text without a copy.
DecodedText decode_text_detected(std::string bytes);

// A file read as text.
struct ReadText {
    std::string text;
    std::string encoding;  // the label in lower case
    double modified_ms = 0;
    bool bom = false;
    bool binary = false;
    bool large = false;
    bool huge = false;
};
EncodingResult<ReadText> read_text_file(const std::filesystem::path& path);
// In the encoding a label names; only that encoding's own mark is taken off.
EncodingResult<ReadText> read_text_file_as(const std::filesystem::path& path, std::string_view label);
// A preferred encoding for files that are neither marked, nor UTF-8, nor UTF-16, nor binary.
EncodingResult<ReadText> read_text_file_with_encoding(const std::filesystem::path& path,
                                                      const std::optional<std::string>& preferred);
// Text in the encoding a label names; a refusal names the first character that cannot be written.
EncodingResult<std::string> encode_text(std::string_view text, std::string_view label, bool with_bom);

}  // namespace tarnwick::encodings
