/*
 * Has the engine write a task's context document into the run folder, then decides which file the
 * run gets: the engine's own, or a blocks file beside it that was extended or trimmed.
 * build_context_blocks drives the whole path. The answer_* functions turn the JSON lists of the
 * engine's answer into typed values; not_understood_section and append_not_understood build the
 * extra section, and trim_context_blocks is called when the text is too long. What happened
 * travels in one ContextBlocks value, which context_outcome_lines later turns into log lines.
 * Misses before or during the engine call return early with an outcome and no document.
 */
#include "chain/context_documents.h"

#include <system_error>

#include "chain/briefing.h"
#include "chain/names.h"
#include "core/error_log.h"
#include "core/store.h"
#include "core/utf8.h"
#include "engine/operations.h"

namespace tarnwick::chain {

namespace {

using nlohmann::json;

// Ends in a blank line, so the list items that not_understood_section appends start a Markdown
// list of their own.
constexpr std::string_view kNotUnderstoodHeading =
    "## Not understood\n\nThese entries of the task's context_manifest carry text that selects nothing, so "
    "the "
    "trimmed context does not narrow\nthem as their author meant. Where a document was copied whole because "
    "of it, "
    "read only what the entry names.\n\n";

// A missing member and one of another type both give nullopt, so callers treat them alike. The
// type test comes first because get<std::string> throws on a value that is not a string.
std::optional<std::string> text_member(const json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The result for misses that come before the engine's answer is read: only the outcome is set,
// while the digest, lists and trim stay empty.
ContextBlocks without_document(ContextOutcome outcome) {
    ContextBlocks blocks;
    blocks.outcome = outcome;
    return blocks;
}

}  // namespace

// The switch has no default, so a compiler can warn when an enumerator is added without its text.
// The empty return after it is reached only by a value outside the enum.
std::string_view to_text(ContextOutcome outcome) {
    switch (outcome) {
        case ContextOutcome::engine_unavailable:
            return "engineUnavailable";
        case ContextOutcome::no_context_manifest:
            return "noContextManifest";
        case ContextOutcome::unresolved_citation:
            return "unresolvedCitation";
        case ContextOutcome::engine_failed:
            return "engineFailed";
        case ContextOutcome::does_not_fit:
            return "doesNotFit";
    }
    return {};
}

// All or nothing: one element without a text path and selector discards the whole list, so a
// partial list never passes for a complete one. An empty array is different from a fault and gives
// an empty but present list.
std::optional<std::vector<ContextDocumentEntry>> answer_documents(const std::optional<json>& value) {
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<ContextDocumentEntry> out;
    for (const auto& item : *value) {
        if (!item.is_object()) return std::nullopt;
        auto path = text_member(item, "path");
        auto selector = text_member(item, "selector");
        if (!path || !selector) return std::nullopt;
        ContextDocumentEntry entry{.path = std::move(*path),
                                   .selector = std::move(*selector),
                                   .bytes = {},
                                   .header = text_member(item, "header")};
        // The size is optional detail: 120 is taken, while -1, 1.5 or a text is ignored and the
        // entry is still kept without it.
        if (auto bytes = item.find("bytes"); bytes != item.end() && bytes->is_number_unsigned())
            entry.bytes = bytes->get<std::uint64_t>();
        out.push_back(std::move(entry));
    }
    return out;
}

std::optional<std::vector<std::string>> answer_vocabulary(const std::optional<json>& value) {
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : *value) {
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Reads just the "task" text of each object; other members are ignored, but an element without
// that text makes the whole list absent.
std::optional<std::vector<std::string>> answer_dependencies(const std::optional<json>& value) {
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : *value) {
        if (!item.is_object()) return std::nullopt;
        auto task = text_member(item, "task");
        if (!task) return std::nullopt;
        out.push_back(std::move(*task));
    }
    return out;
}

// A malformed element returns an empty list and drops the rows gathered before it. Since the
// result is not optional, the caller cannot tell a fault from having no ignored entries; both lead
// to no section.
std::vector<NotUnderstoodEntry> answer_not_understood(
    const std::optional<json>& ignored, const std::optional<std::vector<ContextDocumentEntry>>& documents) {
    std::vector<NotUnderstoodEntry> out;
    if (!ignored || !ignored->is_array()) return out;
    for (const auto& item : *ignored) {
        if (!item.is_object()) return {};
        auto entry = text_member(item, "entry");
        auto path = text_member(item, "path");
        auto text = text_member(item, "text");
        if (!entry || !path || !text) return {};
        NotUnderstoodEntry row{.entry = std::move(*entry),
                               .path = std::move(*path),
                               .text = std::move(*text),
                               .copied_whole = std::nullopt};
        // Links a row to the document that was copied whole for the same path. Without a readable
        // document list, or without a match, copied_whole stays empty and the section says nothing
        // about a copy.
        if (documents)
            for (const auto& document : *documents)
                if (document.path == row.path && document.selector == "whole") {
                    row.copied_whole = document.bytes;
                    break;
                }
        out.push_back(std::move(row));
    }
    return out;
}

// Returns an empty string rather than a bare heading for no entries, which build_context_blocks
// relies on to see that nothing needs appending. An entry whose document was copied whole at 2048
// bytes ends its line with "copied whole (2048 bytes)".
std::string not_understood_section(const std::vector<NotUnderstoodEntry>& entries) {
    if (entries.empty()) return {};
    std::string out(kNotUnderstoodHeading);
    for (const auto& entry : entries) {
        out += "- `" + entry.entry + "` \u2014 selects nothing: \"" + entry.text + "\"";
        if (entry.copied_whole)
            out += " \u2014 `" + entry.path + "` copied whole (" + std::to_string(*entry.copied_whole) +
                   " bytes)";
        out += '\n';
    }
    return out;
}

// Closes an unfinished last line first, so the section always follows a blank line: "abc" becomes
// "abc", two newlines, then the section. The limit applies to the joined text, and a result of
// exactly kDocumentCeiling bytes still passes.
std::optional<std::string> append_not_understood(std::string_view text, std::string_view section) {
    std::string out(text);
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += '\n';
    out.append(section);
    if (out.size() > kDocumentCeiling) return std::nullopt;
    return out;
}

// Both files share one stem, so a stem of "T1" gives context/T1.md and context/T1.blocks.md. An id
// that file_name_part refuses yields no paths, and the caller must stop there.
std::optional<ContextPaths> context_paths(const fs::path& run_folder, std::string_view task_id) {
    auto name = file_name_part(task_id);
    if (!name) return std::nullopt;
    const auto folder = run_folder / "context";
    return ContextPaths{.document = folder / (*name + ".md"), .blocks = folder / (*name + ".blocks.md")};
}

ContextBlocks build_context_blocks(std::string_view run_folder_name, const fs::path& governed_root,
                                   std::string_view task_id) {
    auto folder = run_folder(run_folder_name);
    if (!folder) {
        app::log_error("[chain] the context document has no folder: " + folder.error().message());
        return without_document(ContextOutcome::engine_failed);
    }
    auto paths = context_paths(*folder, task_id);
    if (!paths) {
        app::log_error("[chain] the task id '" + std::string(task_id) + "' cannot name a context document");
        return without_document(ContextOutcome::engine_failed);
    }
    using Kind = governance::TaskContextOutcome::Kind;
    // The engine writes the document to paths->document itself; the returned value carries only
    // the outcome and the lists that describe it.
    auto asked = governance::engine_task_context(governed_root, task_id, paths->document);
    switch (asked.kind) {
        case Kind::engine_absent:
            return without_document(ContextOutcome::engine_unavailable);
        // Exit status 5 is the one code told apart, as a task without a context manifest. Every
        // other exit status is reported as an unresolved citation.
        case Kind::exit_status:
            return without_document(asked.exit_code == 5 ? ContextOutcome::no_context_manifest
                                                         : ContextOutcome::unresolved_citation);
        case Kind::failed:
            return without_document(ContextOutcome::engine_failed);
        case Kind::answer:
            break;
    }
    // Dereferenced without a test, because the switch lets only Kind::answer through; that kind
    // must therefore come with an answer.
    const auto& answer = *asked.answer;
    ContextBlocks blocks;
    blocks.digest = answer.digest;
    const auto documents = answer_documents(answer.documents);
    if (documents)
        for (const auto& document : *documents) blocks.document_paths.push_back(document.path);
    blocks.not_understood = answer_not_understood(answer.ignored, documents);
    const std::string section = not_understood_section(blocks.not_understood);

    // The file to hand over. It stays the engine's own document unless write_blocks has stored a
    // replacement, so a failed write falls back to the original.
    fs::path chosen = paths->document;
    std::error_code ec;
    bool large = false;
    // A missing file or a size that cannot be read leaves large false; the final check at the end
    // then decides. A file exactly at the ceiling is not large.
    if (fs::is_regular_file(paths->document, ec)) {
        const auto size = fs::file_size(paths->document, ec);
        large = !ec && size > kDocumentCeiling;
    }
    // The text is loaded only when there is something to change. A document within the ceiling and
    // without ignored entries is passed on as the engine wrote it.
    if (!section.empty() || large) {
        if (auto text = app::read_file_bytes(paths->document)) {
            // Moves chosen to the blocks file only after the write succeeded, so chosen never
            // names a file that was not written.
            auto write_blocks = [&](std::string_view content) {
                if (!write_run_document(paths->blocks, content, "the context blocks")) return false;
                chosen = paths->blocks;
                return true;
            };
            // Stays empty in two cases, both leading to trimming: a large document without a
            // section, or a joined text over the ceiling. With 65536 bytes as the limit, a
            // newline-ended document of 65000 bytes plus a 500-byte section fits (65501 with the
            // blank line), but a 600-byte section makes 65601 and is trimmed.
            std::optional<std::string> with_section;
            if (!section.empty()) with_section = append_not_understood(*text, section);
            if (with_section) {
                write_blocks(*with_section);
            } else if (app::is_valid_utf8(*text)) {
                // Only valid UTF-8 gets here; other text skips trimming and meets the size check
                // below unchanged. The lists may be absent in the view, when their JSON was out of
                // shape.
                ContextAnswerView view{.task_id = std::string(task_id),
                                       .documents = documents,
                                       .vocabulary = answer_vocabulary(answer.vocabulary),
                                       .dependencies = answer_dependencies(answer.dependencies)};
                // The section goes in along with the text, since both have to share the same
                // ceiling.
                auto trimmed = trim_context_blocks(*text, view, section, kDocumentCeiling);
                if (auto* done = std::get_if<TrimmedContext>(&trimmed)) {
                    if (write_blocks(done->text)) {
                        // The trimmed file goes through the same size check as an untrimmed one.
                        // The trim summary is filled in only after it passes, so a summary implies
                        // a document.
                        blocks.document = context_file_if_small(chosen);
                        if (!blocks.document) {
                            blocks.outcome = ContextOutcome::does_not_fit;
                            return blocks;
                        }
                        blocks.trim = TrimSummary{.left_out = std::move(done->left_out),
                                                  .total = done->total,
                                                  .carried = done->carried};
                        return blocks;
                    }
                } else if (auto* error = std::get_if<std::string>(&trimmed)) {
                    app::log_error("[chain] context blocks not recognised: " + *error);
                }
            }
        }
    }
    // Common end for an untouched document, one with the section appended, and each failed read,
    // write or trim. A document still too large at this point ends as does_not_fit.
    blocks.document = context_file_if_small(chosen);
    if (!blocks.document) blocks.outcome = ContextOutcome::does_not_fit;
    return blocks;
}

// A result with neither document nor outcome gives no lines. The "partial" note appears only when
// blocks were left out, so a trim that kept everything reads like an untrimmed document. Of the
// left-out blocks, only those with a missing header get a line of their own; the rest show in the
// counts alone.
std::vector<std::string> context_outcome_lines(const ContextBlocks& blocks) {
    std::vector<std::string> lines;
    if (blocks.document) {
        std::string line = "[chain] context: trimmed " + blocks.document->string();
        if (blocks.trim && !blocks.trim->left_out.empty())
            line += " (partial, " + std::to_string(blocks.trim->carried) + " of " +
                    std::to_string(blocks.trim->total) + " blocks)";
        lines.push_back(std::move(line));
        if (blocks.trim)
            for (const auto& left : blocks.trim->left_out)
                if (left.reason == LeftOutReason::header_missing)
                    lines.push_back("[chain] context block not recognised: the header `### " + left.name +
                                    "` is missing");
    } else if (blocks.outcome) {
        lines.push_back("[chain] context: full (" + std::string(to_text(*blocks.outcome)) + ")");
    }
    return lines;
}

}  // namespace tarnwick::chain
