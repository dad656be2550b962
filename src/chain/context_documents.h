// The task's context document for a run: what the maker's tool cuts out for the task
// (`quorrel task-context`), with a "## Not understood" section for the manifest entries that select
// nothing, trimmed into blocks when it passes 64 KiB, and handed over only when it fits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "chain/context_blocks.h"

namespace tarnwick::chain {

namespace fs = std::filesystem;

// Why no context document was handed over.
enum class ContextOutcome : std::uint8_t {
    engine_unavailable,
    no_context_manifest,
    unresolved_citation,
    engine_failed,
    does_not_fit
};
std::string_view to_text(ContextOutcome outcome);

struct NotUnderstoodEntry {
    std::string entry, path, text;
    std::optional<std::uint64_t> copied_whole;  // the size of the document copied whole for it
    bool operator==(const NotUnderstoodEntry&) const = default;
};

struct TrimSummary {
    std::vector<LeftOut> left_out;  // in document order
    std::size_t total = 0;
    std::size_t carried = 0;
};

struct ContextBlocks {
    std::vector<NotUnderstoodEntry> not_understood;
    std::vector<std::string> document_paths;
    std::optional<fs::path> document;       // handed over to the run
    std::optional<ContextOutcome> outcome;  // when no document
    std::optional<std::string> digest;
    std::optional<TrimSummary> trim;  // when the document is a trimmed blocks document
};

// The lists of the engine's answer as the trimming reads them (an element out of shape makes its
// list absent), and the ignored entries (any fault: none).
std::optional<std::vector<ContextDocumentEntry>> answer_documents(const std::optional<nlohmann::json>& value);
std::optional<std::vector<std::string>> answer_vocabulary(const std::optional<nlohmann::json>& value);
std::optional<std::vector<std::string>> answer_dependencies(const std::optional<nlohmann::json>& value);
std::vector<NotUnderstoodEntry> answer_not_understood(
    const std::optional<nlohmann::json>& ignored,
    const std::optional<std::vector<ContextDocumentEntry>>& documents);

// The "## Not understood" section (empty for no entries).
std::string not_understood_section(const std::vector<NotUnderstoodEntry>& entries);
// The text, a blank line and the section; none past 64 KiB.
std::optional<std::string> append_not_understood(std::string_view text, std::string_view section);

// <run folder>/context/<task id>.md as the engine writes it and its ".blocks.md" beside it; the id
// names a file only through file_name_part.
struct ContextPaths {
    fs::path document;
    fs::path blocks;
};
std::optional<ContextPaths> context_paths(const fs::path& run_folder, std::string_view task_id);

// Writes the run's context document through the maker's tool and answers what was handed over.
// Never fails: a miss is the outcome.
ContextBlocks build_context_blocks(std::string_view run_folder_name, const fs::path& governed_root,
                                   std::string_view task_id);

// The launch's log lines for the result: "[chain] context: trimmed <path>[ (partial, c of t
// blocks)]" with a line per block whose header is missing, or "[chain] context: full (<outcome>)".
std::vector<std::string> context_outcome_lines(const ContextBlocks& blocks);

}  // namespace tarnwick::chain
