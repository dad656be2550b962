// What both ways of formatting share: the request, the range and options the page sends, the result
// (text changes against one document version, or why nothing was done) and the failures, each of
// which becomes one of the editor's errors.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/record_reader.h"
#include "editor/text/buffer.h"

namespace tarnwick::editor::format {

namespace fs = std::filesystem;

using DocId = std::uint32_t;

// UTF-16 offsets of the document text; the two ends may come in either order.
struct FormatRange {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    bool operator==(const FormatRange&) const = default;
};

struct FormatOptions {
    std::uint32_t tab_size = 4;
    bool insert_spaces = true;
    bool operator==(const FormatOptions&) const = default;
};

struct FormatRequest {
    std::string thread_id;
    fs::path root;
    DocId doc = 0;
    std::optional<FormatRange> range;
    std::optional<FormatOptions> options;
};

enum class FormatSkip : std::uint8_t { no_formatter, no_server, no_capability, read_only, large };
// "noFormatter", "noServer", "noCapability", "readOnly", "large".
std::string_view skip_name(FormatSkip skip);

struct FormatResult {
    std::uint32_t version = 0;
    // Sorted by from, then to; none overlaps the one before it.
    std::vector<text::TextChange> changes;
    bool ranged = false;
    std::optional<FormatSkip> skipped;
};
// {version, changes, ranged, skipped}: skipped null when formatting ran
nlohmann::ordered_json to_json(const FormatResult& result);
FormatResult skipped_result(FormatSkip skip, std::uint32_t version);

enum class FailureKind : std::uint8_t {
    outside_root,
    not_found,
    io,
    tool_missing,
    tool_failed,
    timed_out,
    stopped,
    server_gone,
    unusable_edits,
};

struct FormatFailure {
    FailureKind kind = FailureKind::io;
    std::string message;
    std::string tool;  // the tool's or the server's name
    std::uint32_t server = 0;
};

template <class T>
using FormatOutcome = Expected<T, FormatFailure>;

FormatFailure tool_missing(std::string tool);
FormatFailure tool_failed(std::string tool, std::string message);

inline constexpr std::string_view kTimedOutText = "the formatter took too long and was stopped";
inline constexpr std::string_view kStoppedText = "the formatter was stopped because its thread closed";

// The editor's error for the failure of a request about `doc` in `root` of `thread_id`.
AppError format_failure_to_app_error(const FormatFailure& failure, std::string_view thread_id,
                                     const fs::path& root, DocId doc);

// Clamped to `length`, the smaller end first.
FormatRange ordered_range(const FormatRange& range, std::uint64_t length);

}  // namespace tarnwick::editor::format

namespace tarnwick::app {

// {from, to} (other members skipped) or [from, to].
template <>
struct ArgDecoder<editor::format::FormatRange> {
    static Result<editor::format::FormatRange> decode(const nlohmann::json& value, std::string_view label);
};
// {tabSize, insertSpaces} (other members skipped, none twice) or [tabSize, insertSpaces].
template <>
struct ArgDecoder<editor::format::FormatOptions> {
    static Result<editor::format::FormatOptions> decode(const nlohmann::json& value, std::string_view label);
};

}  // namespace tarnwick::app
