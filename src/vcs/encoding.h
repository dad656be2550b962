// File bytes as text in the file's own character encoding and back, binary detection, and line
// endings. Pure functions: nothing here touches git, the disk or shared state.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vcs/cli.h"

namespace tarnwick::vcs {

// One encoding of the WHATWG Encoding Standard, by its canonical name ("UTF-8", "windows-1252").
struct TextEncoding {
    std::string name = "UTF-8";

    static TextEncoding utf8() { return {}; }
    // The encoding a WHATWG label names (case and surrounding blanks ignored), or none.
    static std::optional<TextEncoding> for_label(std::string_view label);
    bool is_utf16() const { return name == "UTF-16LE" || name == "UTF-16BE"; }
    bool operator==(const TextEncoding&) const = default;
};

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
// Fails with "text contains characters not representable in <name>" and writes nothing.
VcsResult<std::string> encode_file_text(std::string_view text, const TextEncoding& encoding, bool with_bom);
// "\r\n" then lone "\r" become "\n"; the input itself (no copy) when it holds no "\r".
std::string_view normalize_line_endings(std::string_view text, std::string& storage);
std::string normalize_line_endings(std::string_view text);
// "\r\n" when any CRLF occurs, else "\r" when any CR, else "\n".
std::string_view detect_line_ending(std::string_view text);
// git diff output of one file: headers as UTF-8, hunk lines in the file's encoding.
std::string decode_diff_output(std::string_view bytes, const TextEncoding& encoding);

}  // namespace tarnwick::vcs
