// The stream decoders of downloaded assets: gzip (zlib), xz (liblzma, LZMA2 only) and bzip2 (our
// own; bzip2 hands on each block once its CRC matched). Each reads the whole asset from memory and hands its
// output on piece by piece, never more than `limit` bytes in all (reaching it exactly is allowed); a failure
// is the message the archive reports ("gzip: ...", "xz: ...", "bzip2: ...") as errors::archive_entry_refused.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tarnwick::installer {

// Takes each piece of decoded output as it comes; it cannot stop the decoder, so a damaged stream
// behind a refused entry is still reported as damaged.
using ChunkSink = std::function<void(std::string_view)>;

using Decoded = Result<void>;

// gzip members one after another, each trailer checked.
Decoded gunzip(std::string_view input, std::uint64_t limit, const ChunkSink& out);

// xz streams one after another (zero padding between them), each block of the LZMA2 filter alone;
// its CRC-32, CRC-64 or SHA-256 check compared, the other check kinds passed over.
Decoded decode_xz(std::string_view input, std::uint64_t limit, const ChunkSink& out);

// bzip2 streams one after another; nothing but another stream may follow one. Randomised blocks
// are refused; the output limit is tested after each block.
Decoded decode_bzip2(std::string_view input, std::uint64_t limit, const ChunkSink& out);

}  // namespace tarnwick::installer
