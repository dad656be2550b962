/*
 * Turns formatting records into what the page and the editor's error channel understand, and reads
 * the page's range and options back in. Results become JSON with a fixed member order, and
 * failures become an AppError whose extra fields depend on the kind. The decoders share one helper
 * that accepts an object or a two-item list, then hand each member to the decoder of its basic
 * type. They check shape and type only; fitting a range to a document waits until ordered_range is
 * given the text's length.
 */
#include "editor/format/records.h"
#include "core/expected.h"

#include <algorithm>
#include <array>

#include "core/editor_error.h"
#include "editor/lsp/errors.h"

namespace tarnwick::editor::format {

std::string_view skip_name(FormatSkip skip) {
    static constexpr std::array<std::string_view, 5> names{"noFormatter", "noServer", "noCapability",
                                                           "readOnly", "large"};
    // The enumerator's value is the index, so the names must stay in the order of FormatSkip and
    // grow with it.
    return names[static_cast<std::size_t>(skip)];
}

nlohmann::ordered_json to_json(const FormatResult& result) {
    nlohmann::ordered_json out;
    out["version"] = result.version;
    auto changes = nlohmann::ordered_json::array();
    for (const auto& change : result.changes) changes.push_back(text::to_json(change));
    out["changes"] = std::move(changes);
    out["ranged"] = result.ranged;
    // Null means formatting ran, even if it changed nothing; an empty list of changes alone does
    // not tell a skip from text that was already formatted.
    out["skipped"] =
        result.skipped ? nlohmann::ordered_json(skip_name(*result.skipped)) : nlohmann::ordered_json(nullptr);
    return out;
}

FormatResult skipped_result(FormatSkip skip, std::uint32_t version) {
    return FormatResult{.version = version, .changes = {}, .ranged = false, .skipped = skip};
}

FormatFailure tool_missing(std::string tool) {
    return {FailureKind::tool_missing,
            tool + " is not installed in the project, on the PATH or in the tools folder", tool, 0};
}

FormatFailure tool_failed(std::string tool, std::string message) {
    // The record stores the message before the tool, the reverse of the parameters here; both are
    // strings, so a swap would compile unnoticed.
    return {FailureKind::tool_failed, std::move(message), std::move(tool), 0};
}

AppError format_failure_to_app_error(const FormatFailure& failure, std::string_view thread_id,
                                     const fs::path& root, DocId doc) {
    using enum EditorErrorKind;
    EditorError error;
    // This message survives for the first five kinds below. Timeouts, stops and the two server
    // kinds overwrite it with fixed wording, which is why code that raises them can leave the
    // message empty.
    error.message = failure.message;
    switch (failure.kind) {
        case FailureKind::outside_root:
            error.kind = editor_root_foreign;
            error.root = root.string();
            error.thread_id = std::string(thread_id);
            break;
        case FailureKind::not_found:
            error.kind = editor_not_found;
            // The request names its document by id, so the id's text stands in the path field,
            // here and for io failures.
            error.path = lsp::doc_id_text(doc);
            break;
        case FailureKind::io:
            error.kind = editor_io;
            error.path = lsp::doc_id_text(doc);
            break;
        case FailureKind::tool_missing:
            error.kind = editor_tool_missing;
            error.tool = failure.tool;
            break;
        case FailureKind::tool_failed:
            error.kind = editor_format_failed;
            error.tool = failure.tool;
            break;
        case FailureKind::timed_out:
            error.kind = editor_timed_out;
            error.message = kTimedOutText;
            break;
        case FailureKind::stopped:
            error.kind = editor_cancelled;
            error.message = kStoppedText;
            break;
        case FailureKind::server_gone:
            error.kind = editor_unavailable;
            error.message = "the language server went away before it answered";
            // Server failures are identified by number; the server's name, which the failure
            // carries in its tool member, is not passed on.
            error.server = failure.server;
            break;
        case FailureKind::unusable_edits:
            error.kind = editor_protocol;
            error.message = "the language server sent edits the editor could not use";
            error.server = failure.server;
            break;
    }
    return errors::editor_failure(std::move(error));
}

FormatRange ordered_range(const FormatRange& range, std::uint64_t length) {
    const auto clamp = [&](std::uint32_t at) {
        // Compared in 64 bits so that a long document's length is not cut first. The result is
        // never above the given offset, so it fits back into 32 bits.
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(at, length));
    };
    const auto a = clamp(range.from), b = clamp(range.to);
    // With a length of 50, a backwards selection from 90 to 10 is clamped to 50 and 10 and
    // returned as {10, 50}. If both ends lie past the text, the range is empty at its end.
    return {std::min(a, b), std::max(a, b)};
}

}  // namespace tarnwick::editor::format

namespace tarnwick::app {

namespace {

// The two members of a record given as an object (by name, others skipped) or a list of two.
Expected<std::pair<const nlohmann::json*, const nlohmann::json*>, std::string> two_members(
    const nlohmann::json& value, std::string_view record, const char* first, const char* second) {
    // In a list the position decides, so the first item plays the part of the first name. The
    // length must be exactly two: [1, 2, 3] fails with "invalid length 3". An object may hold
    // further members, which are ignored.
    if (value.is_array()) {
        if (value.size() != 2)
            return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected struct " +
                                   std::string(record) + " with 2 elements");
        // The pointers lead into the caller's value and are good only as long as it lives.
        return std::pair{&value[0], &value[1]};
    }
    if (!value.is_object()) return std::unexpected(invalid_type(value, "struct " + std::string(record)));
    auto a = value.find(first);
    if (a == value.end()) return std::unexpected("missing field `" + std::string(first) + "`");
    auto b = value.find(second);
    if (b == value.end()) return std::unexpected("missing field `" + std::string(second) + "`");
    return std::pair{&*a, &*b};
}

}  // namespace

Result<editor::format::FormatRange> ArgDecoder<editor::format::FormatRange>::decode(
    const nlohmann::json& value, std::string_view label) {
    // Both ends are required; the zero defaults of the struct never fill in for a missing member.
    // Order is not checked, so {"from": 9, "to": 2} decodes as it stands.
    auto members = two_members(value, "FormatRange", "from", "to");
    if (!members) return std::unexpected(errors::editor_value_invalid(members.error()));
    auto from = ArgDecoder<std::uint32_t>::decode(*members->first, label);
    if (!from) return std::unexpected(errors::editor_value_invalid(from.error()));
    auto to = ArgDecoder<std::uint32_t>::decode(*members->second, label);
    if (!to) return std::unexpected(errors::editor_value_invalid(to.error()));
    return editor::format::FormatRange{*from, *to};
}

Result<editor::format::FormatOptions> ArgDecoder<editor::format::FormatOptions>::decode(
    const nlohmann::json& value, std::string_view label) {
    // Options are all or nothing: a tabSize without insertSpaces is an error, not a request to use
    // the default for the other.
    auto members = two_members(value, "FormatOptions", "tabSize", "insertSpaces");
    if (!members) return std::unexpected(errors::editor_value_invalid(members.error()));
    auto tab = ArgDecoder<std::uint32_t>::decode(*members->first, label);
    if (!tab) return std::unexpected(errors::editor_value_invalid(tab.error()));
    auto spaces = ArgDecoder<bool>::decode(*members->second, label);
    if (!spaces) return std::unexpected(errors::editor_value_invalid(spaces.error()));
    return editor::format::FormatOptions{*tab, *spaces};
}

}  // namespace tarnwick::app
