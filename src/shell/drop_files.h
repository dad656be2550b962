// The clipboard's file list in the form the Windows file explorer exchanges (CF_HDROP): a DROPFILES
// block of a 20-byte little-endian header and the names, each ended by a zero, then one more zero.
// Pure functions, so both directions are tested wherever the tests run.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnwick::shell {

inline constexpr std::size_t kDropFilesHeader = 20;

// The paths of a block. A block shorter than the header, or whose name offset lies outside it, holds
// none. Wide names are UTF-16 (unpaired surrogates as U+FFFD; a last name the block ends without its
// zero is dropped); single-byte names are UTF-8 (invalid sequences as U+FFFD; a last name without its
// zero is kept). An empty name ends the list.
std::vector<std::string> parse_drop_files(std::span<const std::uint8_t> block);

// The block of the paths in wide form; empty paths are left out. 20 + 2 × units written bytes.
std::vector<std::uint8_t> build_drop_files(const std::vector<std::string>& paths);

// The text placed beside the file list: every path, in order, joined by "\r\n".
std::string clipboard_paths_text(const std::vector<std::string>& paths);

}  // namespace tarnwick::shell
