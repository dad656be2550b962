/*
 * Converts between byte offsets, UTF-16 offsets and line/column positions of one text, and writes
 * such ranges as JSON. An index is built first, in one pass that records where each line starts in
 * both units, with a second pass for checkpoints when a line is long. The conversions find the
 * line by binary search in one of those tables, then walk its characters with utf8_step to count
 * the rest. They read the text through the index's view, so it must outlive the index and stay
 * unchanged.
 */
#include "syntax/line_index.h"

#include <algorithm>
#include <tuple>

namespace tarnwick::editor::syntax {

nlohmann::ordered_json to_json(const OffsetRange& range) {
    // An ordered_json keeps keys in insertion order, so the order of these assignments is the
    // order in the output.
    nlohmann::ordered_json out;
    out["from"] = range.from;
    out["to"] = range.to;
    return out;
}
nlohmann::ordered_json to_json(const SyntaxPosition& position) {
    nlohmann::ordered_json out;
    out["line"] = position.line;
    out["col"] = position.col;
    return out;
}
nlohmann::ordered_json to_json(const SyntaxRange& range) {
    nlohmann::ordered_json out;
    out["start"] = to_json(range.start);
    out["end"] = to_json(range.end);
    return out;
}

// The literal pieces repeat the key order of the to_json overloads; a key changed or moved there
// must change here too, or the two outputs stop matching.
void append_json(std::string& out, const SyntaxRange& range) {
    auto number = [&out](std::uint32_t n) { out += std::to_string(n); };
    out += R"({"start":{"line":)";
    number(range.start.line);
    out += R"(,"col":)";
    number(range.start.col);
    out += R"(},"end":{"line":)";
    number(range.end.line);
    out += R"(,"col":)";
    number(range.end.col);
    out += "}}";
}

// An empty text still gets one line, starting at 0, and line_at depends on that first entry.
LineIndex build_line_index(std::string_view text) {
    LineIndex index;
    index.text = text;
    index.line_starts.push_back(0);
    index.utf16_line_starts.push_back(0);
    std::uint32_t units = 0;
    std::size_t longest = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto [length, width] = utf8_step(text, at);
        at += length;
        units += width;
        // `at` is already past the character, so it is the next line's start. For "é\nb" the byte
        // starts are 0 and 3, the UTF-16 starts 0 and 2.
        if (text[at - length] == '\n') {
            longest = std::max<std::size_t>(longest, at - index.line_starts.back());
            index.line_starts.push_back(static_cast<std::uint32_t>(at));
            index.utf16_line_starts.push_back(units);
        }
    }
    // The last line has no "\n" to close it, so it is measured here.
    longest = std::max<std::size_t>(longest, text.size() - index.line_starts.back());
    if (longest <= kLongLine) return index;
    // The same walk again, noting where it crosses each stride; every stride up to the text's end
    // has one, so a byte's stride is always in the table.
    const std::size_t count = text.size() / kCheckpointStride + 1;
    index.checkpoint_bytes.reserve(count);
    index.checkpoint_units.reserve(count);
    units = 0;
    for (std::size_t at = 0; at < text.size();) {
        // A character that straddles a stride puts the checkpoint after itself: one over bytes 63
        // to 65 makes checkpoint 1 byte 66.
        while (index.checkpoint_bytes.size() * kCheckpointStride <= at &&
               index.checkpoint_bytes.size() < count) {
            index.checkpoint_bytes.push_back(static_cast<std::uint32_t>(at));
            index.checkpoint_units.push_back(units);
        }
        const auto [length, width] = utf8_step(text, at);
        at += length;
        units += width;
    }
    // The walk never visits the text's end as a character start, so a stride met only there is
    // filled in here: 320 bytes need six checkpoints, the last at 320.
    while (index.checkpoint_bytes.size() < count) {
        index.checkpoint_bytes.push_back(static_cast<std::uint32_t>(text.size()));
        index.checkpoint_units.push_back(units);
    }
    return index;
}

namespace {

// The last line whose start (in `starts`) is at most `value`.
std::size_t line_at(const std::vector<std::uint32_t>& starts, std::uint32_t value) {
    auto it = std::upper_bound(starts.begin(), starts.end(), value);
    return static_cast<std::size_t>(it - starts.begin()) - 1;
}

bool continuation(std::string_view text, std::size_t at) {
    return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

}  // namespace

std::uint32_t utf16_to_byte(const LineIndex& index, std::uint32_t offset) {
    const auto text = index.text;
    const auto line = line_at(index.utf16_line_starts, offset);
    std::uint64_t total = index.utf16_line_starts[line];
    for (std::size_t at = index.line_starts[line]; at < text.size();) {
        const auto [length, width] = utf8_step(text, at);
        total += width;
        // Both halves of a surrogate pair give the same byte: in "a", a four-byte character, "b",
        // offsets 1 and 2 give byte 1, and offset 3 gives byte 5.
        if (total > offset) return static_cast<std::uint32_t>(at);
        at += length;
    }
    return static_cast<std::uint32_t>(text.size());
}

std::pair<std::uint32_t, std::uint32_t> byte_to_line_col(const LineIndex& index, std::uint32_t byte) {
    const auto text = index.text;
    std::size_t b = std::min<std::size_t>(byte, text.size());
    while (b > 0 && b < text.size() && continuation(text, b)) --b;
    const auto line = line_at(index.line_starts, static_cast<std::uint32_t>(b));
    std::size_t from = index.line_starts[line];
    std::uint32_t col = 0;
    if (!index.checkpoint_bytes.empty() && b - from > kCheckpointStride) {
        // The checkpoint at or before b; its walk from the text's start passes the line's start, so
        // it steps over the same characters as a walk from there.
        std::size_t k = b / kCheckpointStride;
        // A lead byte not followed by its continuation bytes can carry the walk over b and leave
        // this checkpoint past it; the one before is then low enough.
        if (index.checkpoint_bytes[k] > b) --k;
        // A checkpoint at or before the line's start would count units of earlier lines. In ASCII,
        // for a line starting at 100 and b at 300, checkpoint 256 gives column 156 and the loop
        // adds 44.
        if (index.checkpoint_bytes[k] > from) {
            from = index.checkpoint_bytes[k];
            col = index.checkpoint_units[k] - index.utf16_line_starts[line];
        }
    }
    for (std::size_t at = from; at < b;) {
        const auto [length, width] = utf8_step(text, at);
        at += length;
        col += width;
    }
    return {static_cast<std::uint32_t>(line), col};
}

std::pair<std::uint32_t, std::uint32_t> NearbyPositions::at(std::uint32_t byte) {
    const auto text = index_.text;
    std::size_t b = std::min<std::size_t>(byte, text.size());
    while (b > 0 && b < text.size() && continuation(text, b)) --b;
    const auto line = static_cast<std::uint32_t>(line_at(index_.line_starts, static_cast<std::uint32_t>(b)));
    // The remembered column is only a usable base on its own line, so the first call and each
    // change of line do the full lookup.
    if (!known_ || line != line_) {
        std::tie(line_, col_) = byte_to_line_col(index_, static_cast<std::uint32_t>(b));
    } else {
        const std::size_t low = std::min<std::size_t>(b, byte_);
        const std::size_t high = std::max<std::size_t>(b, byte_);
        std::uint32_t units = 0;
        for (std::size_t at = low; at < high;) {
            const auto [length, width] = utf8_step(text, at);
            at += length;
            units += width;
        }
        // The stretch is walked forwards either way and its width added or taken off: going from
        // byte 10, column 10, back to byte 4 in ASCII subtracts 6.
        col_ = b >= byte_ ? col_ + units : col_ - units;
    }
    known_ = true;
    // Keeps the adjusted byte, not the one asked for, so the next walk starts at a character and
    // matches col_.
    byte_ = static_cast<std::uint32_t>(b);
    return {line_, col_};
}

// An end that falls inside a character moves back to that character's start, so the range leaves
// that character out.
OffsetRange utf16_range(const LineIndex& index, std::uint32_t start_byte, std::uint32_t end_byte) {
    auto offset = [&](std::uint32_t byte) {
        const auto [line, col] = byte_to_line_col(index, byte);
        return index.utf16_line_starts[line] + col;
    };
    return {offset(start_byte), offset(end_byte)};
}

std::uint32_t line_col_to_byte(const LineIndex& index, std::uint32_t line, std::uint32_t col) {
    const auto text = index.text;
    if (line >= index.line_starts.size()) return static_cast<std::uint32_t>(text.size());
    const std::size_t end =
        line + 1 < index.line_starts.size() ? index.line_starts[line + 1] - 1 : text.size();
    // Wider than `col`, so the sum cannot wrap when a caller passes a column near the 32-bit
    // limit.
    std::uint64_t total = 0;
    for (std::size_t at = index.line_starts[line]; at < end;) {
        const auto [length, width] = utf8_step(text, at);
        total += width;
        if (total > col) return static_cast<std::uint32_t>(at);
        at += length;
    }
    return static_cast<std::uint32_t>(end);
}

}  // namespace tarnwick::editor::syntax
