// A build tool's output read line by line: terminal colours removed, places in source files
// recognised, and the compiler's errors and warnings assembled from one or more lines.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buildproject/plan.h"
#include "buildproject/progress_event.h"

namespace tarnwick::buildproject {

enum class ColumnUnit { characters, utf16, bytes };

// A message as a tool printed it, before its file is resolved and its column converted.
struct RawBuildMessage {
    std::string text;  // may hold several lines joined with "\n"
    std::optional<std::string> file;
    std::optional<std::string> code;  // never published
    std::optional<std::string> base;  // folder a relative file is tried against first
    std::optional<std::uint32_t> line;
    std::optional<std::uint32_t> column;
    Severity severity = Severity::error;
    ColumnUnit unit = ColumnUnit::characters;
    bool operator==(const RawBuildMessage&) const = default;
};

// Sets file and line (and column when given).
RawBuildMessage with_location(RawBuildMessage message, std::string_view file, std::uint32_t line,
                              std::optional<std::uint32_t> column);

// path:line[:column] inside a line; the slices point into it.
struct Location {
    std::string_view path;
    std::uint32_t line = 0;
    std::optional<std::uint32_t> column;
    std::string_view rest;
};

std::string strip_ansi(std::string_view line);
// The path a file:// URI names; other texts unchanged. With `drive_letters`, "/C:/x" loses its
// leading "/" (the form a Windows tool prints); here the "/" is kept.
std::string file_uri_to_path(std::string_view text, bool drive_letters = false);
std::optional<Location> parse_location(std::string_view line);
// "path: (line, column): text" or "path:line[:column] text" (a Kotlin compiler's two forms).
std::optional<RawBuildMessage> parse_located_line(std::string_view line, Severity severity,
                                                  bool drive_letters = false);
bool looks_like_file_path(std::string_view text);
std::optional<std::uint32_t> parse_u32_trimmed(std::string_view text);
// Whether the text is one JSON value nested at most `max_depth` deep; no value is built.
bool is_json_text(std::string_view text, std::size_t max_depth);
// The label a line gives the progress ("Running :app:compileJava", "Compiling serde"), or none.
std::optional<std::string> progress_label(std::string_view line);

// The identity of a published message: severity plays no part.
struct MessageKey {
    std::optional<std::string> file;
    std::optional<std::uint32_t> line;
    std::optional<std::uint32_t> column;
    std::string text;
    auto operator<=>(const MessageKey&) const = default;
};
bool message_key_eq(const MessageKey& a, const MessageKey& b);

// What a line produced: the text to show (none: the raw line), the progress label, the messages
// complete with this line.
struct LineOutcome {
    std::optional<std::string> display;  // empty: nothing shown
    std::optional<std::string> progress;
    std::vector<RawBuildMessage> messages;
};

// The reader of one step: a message stays pending while its continuation lines arrive.
class CompileParser {
public:
    // `last_line`: where the last non-empty plain line goes (kept across a root's steps); none: inside.
    explicit CompileParser(OutputParser format, std::string* last_line = nullptr)
        : format_(format), last_line_(last_line ? last_line : &own_last_line_) {}
    LineOutcome parse_output_line(std::string_view raw_line);
    // The message still pending at the end of the step.
    std::optional<RawBuildMessage> take_pending();
    // The last non-empty line that is not JSON, colours removed.
    const std::string& last_line() const { return *last_line_; }

private:
    std::optional<RawBuildMessage> parse_new(std::string_view clean);
    void parse_cargo(std::string_view clean, LineOutcome& out);

    OutputParser format_;
    std::optional<RawBuildMessage> pending_;
    int continuation_ = 0;  // 0 none, 1 a caret line may follow, 2 a javac source line comes next
    std::string own_last_line_;
    std::string* last_line_;
};

}  // namespace tarnwick::buildproject
