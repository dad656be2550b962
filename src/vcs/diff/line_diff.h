// The line diff of the version-control views: git's histogram diff (with its Myers fallback and
// indent heuristic) over interned lines, the hunk records the gutter and partial staging use, and the
// rebuild of a text from selected hunks.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::vcs {

enum class HunkKind : std::uint8_t { added, modified, deleted };
std::string_view hunk_kind_name(HunkKind kind);

// One change between an old and a new text. Line indices are 0-based.
struct LineHunk {
    HunkKind kind = HunkKind::modified;
    std::uint32_t start = 0;
    std::uint32_t lines = 0;
    std::uint32_t old_start = 0;
    std::uint32_t old_lines = 0;
    std::string old_text;
    bool operator==(const LineHunk&) const = default;
};
nlohmann::ordered_json to_json(const LineHunk& hunk);

// Half-open [begin, end) of lines.
struct LineRange {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    std::uint32_t size() const { return end - begin; }
    bool operator==(const LineRange&) const = default;
};
using RangePair = std::pair<LineRange, LineRange>;  // (old, new)

// The lines of a text, each with its "\n"; a last line without one counts; no empty last line.
std::vector<std::string_view> split_lines(std::string_view text);
// The maximal changes between two line lists, in order.
std::vector<RangePair> diff_line_ranges(const std::vector<std::string_view>& old_lines,
                                        const std::vector<std::string_view>& new_lines);
// Both texts' line endings normalised first.
std::vector<LineHunk> diff_hunks(std::string_view old_text, std::string_view new_text);
std::vector<LineHunk> added_file_hunks(std::string_view text);
// The base with only the selected hunks (indices into diff_hunks(base, new)) applied; every other
// line of the base is copied byte for byte, new lines take the base's line ending.
std::string apply_selected_hunks(std::string_view base, std::string_view new_text,
                                 const std::set<std::size_t>& selected);

}  // namespace tarnwick::vcs
