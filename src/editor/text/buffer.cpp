/*
 * Keeps a document as text with line feeds only, in a rope, beside the line ending to write back
 * and a version number. Edits arrive as UTF-16 ranges, or as lines and columns that are first
 * turned into such ranges, and all of them go through apply_changes. It checks a whole batch
 * before touching the rope, then applies it in order and records each step for a language server
 * and for the syntax tree. The helpers at the top bring outside text into the line-feed form that
 * the rest relies on.
 */
#include "editor/text/buffer.h"
#include "core/expected.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "core/siphash.h"
#include "core/utf8.h"

namespace tarnwick::editor::text {
namespace {

EditorIoError invalid(std::string message) { return {std::move(message), IoErrorClass::invalid}; }

// Keeps the low 32 bits without a check, so positions are right only for texts whose offsets fit
// in them.
std::uint32_t narrow(std::uint64_t value) { return static_cast<std::uint32_t>(value); }

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Text from outside the buffer: line feeds only, and valid UTF-8 whatever the caller handed over.
std::string entering_text(std::string_view text) {
    // Must outlive `normal`, which points into it whenever the text held a carriage return.
    std::string storage;
    auto normal = normalize_newlines(text, storage);
    return app::is_valid_utf8(normal) ? std::string(normal) : app::to_valid_utf8(normal);
}

}  // namespace

std::string_view line_ending_name(LineEnding ending) {
    switch (ending) {
        case LineEnding::crlf:
            return "crlf";
        case LineEnding::cr:
            return "cr";
        case LineEnding::lf:
            break;
    }
    return "lf";
}

// Exact and case-sensitive: "CRLF" gives no ending.
std::optional<LineEnding> line_ending_from_name(std::string_view name) {
    if (name == "lf") return LineEnding::lf;
    if (name == "crlf") return LineEnding::crlf;
    if (name == "cr") return LineEnding::cr;
    return std::nullopt;
}

// Chooses the commonest ending. Line feeds win every tie they are part of, and CRLF wins a tie
// with lone carriage returns: "a\r\nb\rc" counts one of each of those two and gives crlf.
LineEnding detect_line_ending(std::string_view text) {
    // Without a carriage return line feeds win whatever their number.
    if (!std::memchr(text.data(), '\r', text.size())) return LineEnding::lf;
    std::size_t lf = 0, crlf = 0, cr = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++lf;
        } else if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++crlf;
                // Steps over the pair's line feed, which would otherwise be counted again as an
                // ending of its own.
                ++i;
            } else {
                ++cr;
            }
        }
    }
    if (lf >= crlf && lf >= cr) return LineEnding::lf;
    return crlf < cr ? LineEnding::cr : LineEnding::crlf;
}

// The result is a view of `text` itself when there is nothing to change, else of `storage`, so the
// caller keeps both alive while using it. Each CRLF and each lone carriage return becomes one line
// feed: "a\r\r\nb" turns into "a\n\nb".
std::string_view normalize_newlines(std::string_view text, std::string& storage) {
    if (!std::memchr(text.data(), '\r', text.size())) return text;
    storage.clear();
    storage.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            storage += text[i];
            continue;
        }
        storage += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return storage;
}

// Comparing the data pointers tells whether the other overload rewrote anything; if not, the
// string is handed back without a copy of its characters.
std::string normalize_newlines(std::string text) {
    std::string storage;
    auto normal = normalize_newlines(text, storage);
    if (normal.data() == text.data()) return text;
    return storage;
}

// Line endings are normalized first, so a text has the same fingerprint with CRLF as with line
// feeds. The closing byte 0xFF never occurs in UTF-8 and marks where the text ends; leaving it out
// would change every fingerprint.
std::uint64_t text_fingerprint(std::string_view text) {
    std::string storage;
    app::SipHasher13 hasher(0, 0);
    hasher.write(normalize_newlines(text, storage));
    const unsigned char end = 0xFF;
    hasher.write(&end, 1);
    return hasher.finish();
}

nlohmann::ordered_json to_json(const TextChange& change) {
    nlohmann::ordered_json out;
    out["from"] = change.from;
    out["to"] = change.to;
    out["insert"] = change.insert;
    return out;
}

// Returns nothing when the text is already as the rules want it, so the caller can tell that no
// edit is needed. A rule that is not set counts as off. With both on, "a  \nb\t" becomes "a\nb\n".
std::optional<std::string> save_cleanup(std::string_view text, const SaveRules& rules) {
    std::string out;
    if (rules.trim_trailing_whitespace.value_or(false)) {
        out.reserve(text.size());
        std::size_t start = 0;
        // The last piece is handled before the loop ends, so a final line without a line feed is
        // trimmed too. A text ending in a line feed yields one empty last piece, which adds
        // nothing.
        for (;;) {
            const auto end = text.find('\n', start);
            auto piece =
                text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            // A line of blanks alone has no character to keep and becomes empty.
            const auto kept = piece.find_last_not_of(" \t");
            out += piece.substr(0, kept == std::string_view::npos ? 0 : kept + 1);
            if (end == std::string_view::npos) break;
            out += '\n';
            start = end + 1;
        }
    } else {
        out = text;
    }
    // Tests the trimmed text: a document of nothing but spaces has become empty by now and gets no
    // line feed.
    if (rules.insert_final_newline.value_or(false) && !out.empty() && out.back() != '\n') out += '\n';
    if (out == text) return std::nullopt;
    return out;
}

TextBuffer TextBuffer::from_text(std::string text) {
    TextBuffer buffer;
    // Has to come before the next line, which moves the text away and drops the carriage returns
    // being counted.
    buffer.line_ending_ = detect_line_ending(text);
    buffer.rope_ = Rope(normalize_newlines(std::move(text)));
    return buffer;
}

// Takes the text as it is, so it must already use line feeds only. A carriage return left in
// "a\r\n" would come out as "a\r\r\n" from text_with_line_ending for a CRLF document.
TextBuffer TextBuffer::from_normalized(std::string_view text, LineEnding ending) {
    TextBuffer buffer;
    buffer.line_ending_ = ending;
    buffer.rope_ = Rope(text);
    return buffer;
}

std::string TextBuffer::text_with_line_ending() const {
    if (line_ending_ == LineEnding::lf) return text();
    const std::string_view ending = line_ending_ == LineEnding::crlf ? "\r\n" : "\r";
    const auto size = rope_.size();
    std::string out;
    // CRLF adds one byte for each line feed, so this is enough for the whole output without
    // growing.
    out.reserve(size.bytes + size.lines + 1);
    // Chunks can be handled one at a time because a line feed is a single byte and can't be split
    // between two of them.
    rope_.for_each_chunk([&](std::string_view chunk) {
        for (;;) {
            const auto at = chunk.find('\n');
            if (at == std::string_view::npos) break;
            out += chunk.substr(0, at);
            out += ending;
            chunk.remove_prefix(at + 1);
        }
        out += chunk;
    });
    return out;
}

std::uint64_t TextBuffer::char_of_line_column(std::uint64_t line, std::uint64_t column) const {
    const auto total = rope_.size();
    if (line > total.lines) return total.chars;
    const auto start = rope_.at_line_start(line);
    // The line's end: before its line feed, or the text's end on the last line.
    const auto next = line < total.lines ? rope_.at_line_start(line + 1).utf16 - 1 : total.utf16;
    return char_of_utf16_offset(std::min(start.utf16 + column, next));
}

LspPosition TextBuffer::lsp_position_of_char(std::uint64_t index) const {
    const auto at = rope_.at_char(index);
    const auto start = rope_.at_line_start(at.lines);
    return {narrow(at.lines), narrow(at.utf16 - start.utf16)};
}

// The column is in bytes, as the syntax tree counts, where lsp_position_of_char counts UTF-16
// units. After the é of "é=" the column is 2 here and 1 there.
SyntaxPosition TextBuffer::syntax_point_of_char(std::uint64_t index) const {
    const auto at = rope_.at_char(index);
    const auto start = rope_.at_line_start(at.lines);
    return {narrow(at.bytes), {narrow(at.lines), narrow(at.bytes - start.bytes)}};
}

// All ranges refer to the text as it was before the call, in ascending order and without overlap.
// A refused batch leaves text and version untouched, because each check runs before the first
// replacement.
Expected<AppliedChanges, EditorIoError> TextBuffer::apply_changes(std::uint32_t expected_version,
                                                                  const std::vector<TextChange>& changes) {
    if (expected_version != version_)
        return std::unexpected(EditorIoError{"change made against version " +
                                                 std::to_string(expected_version) + ", document is at " +
                                                 std::to_string(version_),
                                             IoErrorClass::out_of_sync});
    const std::uint64_t length = rope_.size().utf16;
    std::uint64_t previous_end = 0;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const auto& change = changes[i];
        if (change.from > change.to || change.to > length)
            return std::unexpected(invalid("change " + std::to_string(i) + " [" +
                                           std::to_string(change.from) + ", " + std::to_string(change.to) +
                                           ") is out of range (document length " + std::to_string(length) +
                                           ")"));
        // A change may begin exactly where the previous one ended, so several insertions at one
        // offset are allowed and land in the order given.
        if (change.from < previous_end)
            return std::unexpected(
                invalid("change " + std::to_string(i) + " overlaps or precedes the previous change"));
        previous_end = change.to;
    }
    struct Converted {
        std::uint64_t start, end;
        std::string text;
    };
    // Every range is converted before the first edit, while the rope still holds the text the
    // offsets were measured in.
    std::vector<Converted> converted;
    converted.reserve(changes.size());
    for (const auto& change : changes) {
        const auto start = char_of_utf16_offset(change.from);
        const auto end = std::max(char_of_utf16_offset(change.to), start);
        converted.push_back({start, end, entering_text(change.insert)});
    }
    AppliedChanges applied;
    applied.changes = changes;
    // How many characters the edits so far have added or removed. In "abcdef", replacing [1, 2)
    // with "XYZ" makes it 2, so a deletion given as [4, 5) is carried out at [6, 7), where the "e"
    // now stands.
    std::int64_t shift = 0;
    for (const auto& change : converted) {
        // A change that does nothing leaves no record for the server or the tree, though the
        // version still rises once for the batch.
        if (change.start == change.end && change.text.empty()) continue;
        const auto s = static_cast<std::uint64_t>(static_cast<std::int64_t>(change.start) + shift);
        const auto e = static_cast<std::uint64_t>(static_cast<std::int64_t>(change.end) + shift);
        // Positions are read before the replacement, so each record describes the text as the
        // earlier records left it. Whoever replays them must keep their order.
        const auto from = lsp_position_of_char(s), to = lsp_position_of_char(e);
        applied.content.push_back({from.line, from.character, to.line, to.character, change.text});
        const auto start = syntax_point_of_char(s), old_end = syntax_point_of_char(e);
        const auto inserted = measure_text(change.text);
        SyntaxPoint new_end{narrow(start.point.row + inserted.lines), 0};
        // After "ab\ncd" the new end's column is 5 - 2 - 1 = 2, the bytes behind the last line
        // feed. Text without a line feed ends on the starting row, its bytes added to the starting
        // column.
        if (inserted.lines > 0)
            new_end.column = narrow(change.text.size() - change.text.rfind('\n') - 1);
        else
            new_end.column = narrow(start.point.column + inserted.bytes);
        applied.syntax.push_back({start.byte, old_end.byte, narrow(start.byte + inserted.bytes), start.point,
                                  old_end.point, new_end});
        rope_.replace(s, e, change.text);
        shift +=
            static_cast<std::int64_t>(inserted.chars) - static_cast<std::int64_t>(change.end - change.start);
    }
    ++version_;
    return applied;
}

// Accepts edits in any order, all measured in the present text. Positions outside the text are
// clamped by char_of_line_column; only inverted or overlapping ranges are refused.
Expected<AppliedChanges, EditorIoError> TextBuffer::apply_line_edits(const std::vector<LineEdit>& edits) {
    struct Placed {
        std::uint64_t from, to;
        std::size_t index;
    };
    std::vector<Placed> placed;
    placed.reserve(edits.size());
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const auto& edit = edits[i];
        if (edit.end_line < edit.start_line ||
            (edit.end_line == edit.start_line && edit.end_column < edit.start_column))
            return std::unexpected(invalid("edit " + std::to_string(i) + " has an inverted range"));
        placed.push_back({utf16_of_char(char_of_line_column(edit.start_line, edit.start_column)),
                          utf16_of_char(char_of_line_column(edit.end_line, edit.end_column)), i});
    }
    // At one start the shorter range comes first, so an insertion at 3 precedes a replacement of
    // [3, 5); the other way round it would be refused as an overlap. The index keeps insertions at
    // one place in the order the caller gave them.
    std::ranges::sort(placed, [](const Placed& a, const Placed& b) {
        return std::tie(a.from, a.to, a.index) < std::tie(b.from, b.to, b.index);
    });
    std::vector<TextChange> changes;
    std::uint64_t previous_end = 0;
    for (const auto& edit : placed) {
        if (edit.from < previous_end)
            return std::unexpected(invalid("edit " + std::to_string(edit.index) + " overlaps another edit"));
        auto text = normalize_newlines(edits[edit.index].text);
        previous_end = edit.to;
        if (edit.from == edit.to && text.empty()) continue;
        changes.push_back({narrow(edit.from), narrow(edit.to), std::move(text)});
    }
    // Passes the current version, so this call can't fail as out of sync.
    return apply_changes(version_, changes);
}

// Describes the replacement as one change, from the first difference to the last, and leaves
// applying it to the caller. Nothing is returned when the texts are equal after normalizing.
std::optional<TextChange> TextBuffer::diff_to_change(std::string_view replacement) const {
    std::string storage;
    const auto wanted = normalize_newlines(replacement, storage);
    const std::string current = text();
    std::size_t prefix = 0;
    const std::size_t shorter = std::min(current.size(), wanted.size());
    while (prefix < shorter && current[prefix] == wanted[prefix]) ++prefix;
    if (prefix == current.size() && prefix == wanted.size()) return std::nullopt;
    // Back to the start of the character the texts part in.
    while (prefix > 0 && prefix < current.size() && continuation(current[prefix])) --prefix;
    std::size_t suffix = 0;
    // Limits the suffix to what the prefix has not claimed. From "aa" to "aaa" the prefix takes
    // both characters, the suffix gets no room, and the change inserts one "a" at 2.
    const std::size_t room = std::min(current.size(), wanted.size()) - prefix;
    // The suffix may also begin within a character: "é" and "ĩ" share their second byte, A9. The
    // loop after this one gives such bytes back, so the change replaces the whole character.
    while (suffix < room && current[current.size() - 1 - suffix] == wanted[wanted.size() - 1 - suffix])
        ++suffix;
    while (suffix > 0 && continuation(current[current.size() - suffix])) --suffix;
    // The comparison ran on bytes, while a TextChange counts UTF-16 units, so both lengths are
    // measured again.
    const auto from = measure_text(std::string_view(current).substr(0, prefix)).utf16;
    const auto removed =
        measure_text(std::string_view(current).substr(prefix, current.size() - suffix - prefix));
    return TextChange{narrow(from), narrow(from + removed.utf16),
                      std::string(wanted.substr(prefix, wanted.size() - suffix - prefix))};
}

}  // namespace tarnwick::editor::text
