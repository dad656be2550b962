/*
 * Reads files, tests paths and parses small texts for the runtime searches, reporting failure as
 * an empty optional or false rather than an exception from the file system checks.
 */
#include "editor/lsp/runtimes/files.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/shared_ops.h"
#include "core/utf8.h"

namespace tarnwick::editor::lsp::runtimes {

std::optional<std::string> read_utf8_file(const fs::path& file, std::optional<std::uintmax_t> limit) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    // The size is tested before reading, so a file over the limit is not loaded into memory.
    if (limit) {
        const auto size = fs::file_size(file, ec);
        if (ec || size > *limit) return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !app::is_valid_utf8(text)) return std::nullopt;
    return text;
}

std::string path_text(const fs::path& path) { return app::to_valid_utf8(path.native()); }

// The pieces are views into the given text, which must outlive them. "a\n\nb\n" gives "a", "" and
// "b"; a "\r" before the line break stays in its piece.
std::vector<std::string_view> text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

// from_chars stops at the first non-digit, so the end pointer is compared as well: "21-ea" fails
// instead of giving 21. "4294967296" fails as out of range, and "++1" fails because one plus at
// most is removed.
std::optional<std::uint32_t> decimal_u32(std::string_view text, bool leading_plus) {
    if (leading_plus && text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

bool regular_file_at(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool folder_at(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

fs::path normalized(const fs::path& path) { return app::normalize_path(path); }

}  // namespace tarnwick::editor::lsp::runtimes
