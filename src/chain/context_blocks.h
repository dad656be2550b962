// The engine's context document of a task cut into the blocks its answer announced, and trimmed to a
// limit: the title first, then as many blocks as fit, the kinds in a fixed order, and a "## Not
// carried" list that says where each left-out block lives. A document that does not match the answer
// (a header missing, repeated or out of order) is not trimmed: the answer is an error text naming it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwick::chain {

// One element of the answer's `documents`.
struct ContextDocumentEntry {
    std::string path;
    std::string selector;
    std::optional<std::uint64_t> bytes;
    std::optional<std::string> header;
    bool operator==(const ContextDocumentEntry&) const = default;
};

// What the trimming reads of the engine's answer; an absent list stays absent.
struct ContextAnswerView {
    std::string task_id;
    std::optional<std::vector<ContextDocumentEntry>> documents;
    std::optional<std::vector<std::string>> vocabulary;
    std::optional<std::vector<std::string>> dependencies;  // the tasks depended on
};

// Where a block lives, for its "Not carried" line.
struct OriginNone {};
struct OriginDocument {
    std::string path, selector;
};
struct OriginEntries {
    std::optional<std::string> detail;
    std::string path;
};
struct OriginDeclaration {
    std::string where;
};
struct OriginVocabulary {};
struct OriginListed {};
struct OriginReport {
    std::string task;
};
struct OriginSection {};  // a list section's own heading
using BlockOrigin = std::variant<OriginNone, OriginDocument, OriginEntries, OriginDeclaration,
                                 OriginVocabulary, OriginListed, OriginReport, OriginSection>;

enum class UnitStatus : std::uint8_t {
    measured,
    end_not_recognised,
    header_not_found,
    header_not_found_sized
};

// A piece of the text that is carried or left out.
struct ContextUnit {
    UnitStatus status = UnitStatus::measured;
    std::optional<std::uint64_t> bytes;  // announced, for header_not_found_sized
    std::string name;                    // the header line without its leading "#"s, trimmed
    BlockOrigin origin;
    std::size_t start = 0, end = 0;     // byte offsets in the text
    bool blank_after = false;           // section headings cut short by a missing block
    std::optional<std::uint8_t> group;  // documents 0, declarations 1, vocabulary 2, reports 3
    std::uint8_t priority = 0;          // 0 section heading, then lower is carried first
    bool is_section() const { return std::holds_alternative<OriginSection>(origin); }
};

enum class LeftOutReason : std::uint8_t { measured, end_not_recognised, header_missing };
struct LeftOut {
    std::string name;
    std::optional<std::uint64_t> bytes;
    LeftOutReason reason = LeftOutReason::measured;
    bool operator==(const LeftOut&) const = default;
};

struct TrimmedContext {
    std::string text;
    std::vector<LeftOut> left_out;  // in text order
    std::size_t total = 0;          // candidate blocks, the title included
    std::size_t carried = 0;
};
struct DoesNotFit {};
// The trimmed text, "does not fit" (not even the title fits), or the error text.
using TrimOutcome = std::variant<TrimmedContext, DoesNotFit, std::string>;

// The units of the text in text order, or the error text.
std::variant<std::vector<ContextUnit>, std::string> context_units(std::string_view text,
                                                                  const ContextAnswerView& answer);

// The text of the kept units (each list section's heading before its first kept unit), the Not
// understood text, and the "## Not carried" list of every other unit that is not a heading.
std::string render_trimmed_context(std::string_view text, const std::vector<ContextUnit>& units,
                                   const std::vector<bool>& kept, std::string_view not_understood);

// Keeps the title, then the measured units by priority (text order among equals) while the rendered
// text stays within `limit`. Each candidate's length is computed from the kept ranges and headings;
// the text is rendered once.
TrimOutcome trim_context_blocks(std::string_view text, const ContextAnswerView& answer,
                                std::string_view not_understood, std::size_t limit);
// The same choice made by rendering the whole text for every candidate: the reference the fast form
// is checked and measured against.
TrimOutcome trim_context_blocks_by_rendering(std::string_view text, const ContextAnswerView& answer,
                                             std::string_view not_understood, std::size_t limit);

}  // namespace tarnwick::chain
