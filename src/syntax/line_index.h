// Byte offsets of a document text (what tree-sitter counts) against the UTF-16 offsets and the
// line/column positions the page counts. Lines split at "\n" only; a "\r" belongs to its line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::editor::syntax {

struct OffsetRange {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    friend bool operator==(const OffsetRange&, const OffsetRange&) = default;
};
struct SyntaxPosition {
    std::uint32_t line = 0;
    std::uint32_t col = 0;
    friend bool operator==(const SyntaxPosition&, const SyntaxPosition&) = default;
};
struct SyntaxRange {
    SyntaxPosition start;
    SyntaxPosition end;
    friend bool operator==(const SyntaxRange&, const SyntaxRange&) = default;
};
nlohmann::ordered_json to_json(const OffsetRange& range);
nlohmann::ordered_json to_json(const SyntaxPosition& position);
nlohmann::ordered_json to_json(const SyntaxRange& range);
// The same JSON text as to_json's, written onto `out` without a JSON value built.
void append_json(std::string& out, const SyntaxRange& range);

// Borrows the text it was built over.
struct LineIndex {
    std::vector<std::uint32_t> line_starts;
    std::vector<std::uint32_t> utf16_line_starts;
    // Only for a text with a line longer than kLongLine: for each kCheckpointStride bytes, the first
    // character start at or past them and the UTF-16 units before it, so a column inside a long line
    // is counted from the checkpoint before it, not from the line's start.
    std::vector<std::uint32_t> checkpoint_bytes;
    std::vector<std::uint32_t> checkpoint_units;
    std::string_view text;
};
inline constexpr std::uint32_t kCheckpointStride = 64;
inline constexpr std::uint32_t kLongLine = 256;

LineIndex build_line_index(std::string_view text);
// The byte where the character holding that UTF-16 unit starts; past the end, the text's length.
std::uint32_t utf16_to_byte(const LineIndex& index, std::uint32_t offset);
// Clamped to the text, stepped back to a character's start.
std::pair<std::uint32_t, std::uint32_t> byte_to_line_col(const LineIndex& index, std::uint32_t byte);
OffsetRange utf16_range(const LineIndex& index, std::uint32_t start_byte, std::uint32_t end_byte);
// A line past the last gives the text's length; a column past its line's end, that line's "\n".
std::uint32_t line_col_to_byte(const LineIndex& index, std::uint32_t line, std::uint32_t col);

// byte_to_line_col for a run of bytes that each lie near the one before (the ends of nested nodes):
// on the same line it counts only the stretch between them, so a line as long as the text costs
// one pass rather than one per byte asked.
class NearbyPositions {
public:
    explicit NearbyPositions(const LineIndex& index) : index_(index) {}
    std::pair<std::uint32_t, std::uint32_t> at(std::uint32_t byte);

private:
    const LineIndex& index_;
    bool known_ = false;
    std::uint32_t byte_ = 0;
    std::uint32_t line_ = 0;
    std::uint32_t col_ = 0;
};

// The UTF-8 length of the character a lead byte starts and its UTF-16 width.
inline std::pair<std::uint32_t, std::uint32_t> utf8_step(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::uint32_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (lead >= 0x80 && lead < 0xC0) length = 1;
    if (at + length > text.size()) length = static_cast<std::uint32_t>(text.size() - at);
    return {length, length == 4 ? 2u : 1u};
}

}  // namespace tarnwick::editor::syntax
