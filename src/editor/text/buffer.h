// A document's text with line feeds only, its version and the line ending it is written with; the
// changes the page sends (UTF-16 offsets), and each applied change in the forms that language
// servers (lines and UTF-16 columns) and syntax trees (bytes and points) take.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/expected.h"
#include "core/io_error.h"
#include "editor/text/rope.h"

namespace tarnwick::editor::text {

enum class LineEnding : std::uint8_t { lf, crlf, cr };
std::string_view line_ending_name(LineEnding ending);
std::optional<LineEnding> line_ending_from_name(std::string_view name);

// By majority of LF, CRLF and lone CR; LF wins every tie, CRLF a tie with CR.
LineEnding detect_line_ending(std::string_view text);
// CRLF and lone CR become LF; the input itself (no copy) when it holds no CR.
std::string_view normalize_newlines(std::string_view text, std::string& storage);
std::string normalize_newlines(std::string text);
// SipHash-1-3 (zero keys) of the text with line feeds only and a closing 0xFF: texts that differ
// only in their line breaks agree.
std::uint64_t text_fingerprint(std::string_view text);

// The page's change: UTF-16 offsets into the text with line feeds only.
struct TextChange {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    std::string insert;
    friend bool operator==(const TextChange&, const TextChange&) = default;
};
nlohmann::ordered_json to_json(const TextChange& change);

// A language server's incremental change, measured in the text just before it.
struct ContentChange {
    std::uint32_t start_line = 0, start_character = 0, end_line = 0, end_character = 0;
    std::string text;
    friend bool operator==(const ContentChange&, const ContentChange&) = default;
};

struct SyntaxPoint {
    std::uint32_t row = 0, column = 0;  // column in bytes
    friend bool operator==(const SyntaxPoint&, const SyntaxPoint&) = default;
};

// The input edit of an incremental re-parse.
struct SyntaxEdit {
    std::uint32_t start_byte = 0, old_end_byte = 0, new_end_byte = 0;
    SyntaxPoint start, old_end, new_end;
    friend bool operator==(const SyntaxEdit&, const SyntaxEdit&) = default;
};

// An edit by lines and UTF-16 columns, as language servers and workspace edits give them.
struct LineEdit {
    std::string text;
    std::uint32_t start_line = 0, start_column = 0, end_line = 0, end_column = 0;
};

// One applied batch, in both forms, and the batch as the page's changes.
struct AppliedChanges {
    std::vector<ContentChange> content;
    std::vector<SyntaxEdit> syntax;
    std::vector<TextChange> changes;
};

struct LspPosition {
    std::uint32_t line = 0, character = 0;
};
struct SyntaxPosition {
    std::uint32_t byte = 0;
    SyntaxPoint point;
};

// .editorconfig properties read at save time; unset means "leave it".
struct SaveRules {
    std::optional<bool> trim_trailing_whitespace;
    std::optional<bool> insert_final_newline;
};
// The cleaned text, or none when nothing changes.
std::optional<std::string> save_cleanup(std::string_view text, const SaveRules& rules);

class TextBuffer {
public:
    // The text after normalize_newlines, version 0, the line ending detected in the given text.
    static TextBuffer from_text(std::string text);
    // The same from text whose line breaks are line feeds already, read in place (no copy of it).
    static TextBuffer from_normalized(std::string_view text, LineEnding ending);

    std::uint32_t version() const { return version_; }
    LineEnding line_ending() const { return line_ending_; }
    void set_line_ending(LineEnding ending) { line_ending_ = ending; }
    const Rope& rope() const { return rope_; }
    std::string text() const { return rope_.to_string(); }
    // Every line feed written as the line ending.
    std::string text_with_line_ending() const;

    // Conversions clamp; none fails.
    std::uint64_t char_of_utf16_offset(std::uint64_t offset) const { return rope_.at_utf16(offset).chars; }
    std::uint64_t utf16_of_char(std::uint64_t index) const { return rope_.at_char(index).utf16; }
    std::uint64_t char_of_line_column(std::uint64_t line, std::uint64_t column) const;
    LspPosition lsp_position_of_char(std::uint64_t index) const;
    SyntaxPosition syntax_point_of_char(std::uint64_t index) const;

    // Checks everything before it changes anything; the version rises by one on success, also for
    // an empty batch.
    Expected<AppliedChanges, EditorIoError> apply_changes(std::uint32_t expected_version,
                                                          const std::vector<TextChange>& changes);
    Expected<AppliedChanges, EditorIoError> apply_line_edits(const std::vector<LineEdit>& edits);
    // The one change from this text to `replacement` (common prefix and suffix kept), or none.
    std::optional<TextChange> diff_to_change(std::string_view replacement) const;

private:
    Rope rope_;
    std::uint32_t version_ = 0;
    LineEnding line_ending_ = LineEnding::lf;
};

}  // namespace tarnwick::editor::text
