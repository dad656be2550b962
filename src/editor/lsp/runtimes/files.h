// The small reads every runtime search shares.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::editor::lsp::runtimes {

namespace fs = std::filesystem;

// The whole file when it reads and is valid UTF-8 (and, with a limit, is not larger).
std::optional<std::string> read_utf8_file(const fs::path& file,
                                          std::optional<std::uintmax_t> limit = std::nullopt);
// A path as text, what is not UTF-8 replaced by U+FFFD.
std::string path_text(const fs::path& path);
// The text cut at each "\n" (a last piece without one included, an empty one not).
std::vector<std::string_view> text_lines(std::string_view text);
// Digits only (a leading "+" when allowed), within 32 bits.
std::optional<std::uint32_t> decimal_u32(std::string_view text, bool leading_plus = false);
bool regular_file_at(const fs::path& path);
bool folder_at(const fs::path& path);
// Canonical when it resolves, else lexically normal.
fs::path normalized(const fs::path& path);

}  // namespace tarnwick::editor::lsp::runtimes
