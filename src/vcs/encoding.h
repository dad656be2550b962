// The file encodings as version control uses them: the shared library's functions, and its
// encoder's refusal as a version-control error.
#pragma once

#include "encodings/encoding.h"
#include "vcs/cli.h"

namespace tarnwick::vcs {

using encodings::bom_encoding;
using encodings::decode_diff_output;
using encodings::decode_file_text;
using encodings::detect_file_encoding;
using encodings::detect_file_encoding_of;
using encodings::detect_line_ending;
using encodings::looks_binary;
using encodings::normalize_line_endings;
using encodings::TextEncoding;

// Fails with "text contains characters not representable in <name>" and writes nothing.
inline Result<std::string> encode_file_text(std::string_view text, const TextEncoding& encoding,
                                            bool with_bom) {
    auto bytes = encodings::encode_file_bytes(text, encoding, with_bom);
    if (!bytes) return std::unexpected(vcs_error(bytes.error().message, VcsErrorKind::InvalidInput));
    return std::move(*bytes);
}

}  // namespace tarnwick::vcs
