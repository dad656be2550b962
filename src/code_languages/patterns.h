// The small matching languages that recognise a file: line patterns (the editor's own backtracking
// dialect, matched over characters, for first lines and the highlight queries' Lua patterns),
// file-name wildcards with "*" and "?", and the interpreter words of a "#!" line.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.h"

namespace tarnwick::editor::languages {

// A line pattern may come from a plugin, and backtracking goes exponential on "(a*)*b": a search
// stops after this many steps (or this deep a nesting) and counts as no match.
inline constexpr std::size_t kLinePatternStepBudget = 200'000;
inline constexpr std::size_t kLinePatternDepthLimit = 4'000;

struct PatternNode;
using PatternSequence = std::vector<PatternNode>;

struct PatternNode {
    enum class Kind : std::uint8_t {
        literal,
        any,
        set,
        space,
        digit,
        word,
        boundary,
        start,
        end,
        group,
        repeat
    };
    Kind kind = Kind::literal;
    char32_t character = 0;                             // literal
    bool caseless = false;                              // literal
    std::u32string folded;                              // literal, caseless: its full lower-case mapping
    std::vector<std::pair<char32_t, char32_t>> ranges;  // set
    bool negated = false;                               // set
    std::vector<PatternSequence> alternatives;          // group; repeat: one of one node
    std::uint8_t min = 0;                               // repeat: 0 or 1
    bool at_most_one = false;                           // repeat: "?"
};

struct LinePattern {
    std::string source;
    PatternSequence sequence;  // one group holding the top-level alternatives
    bool anchored = false;     // every alternative starts with "^": only position 0 can match
};

// The pattern, or the exact message of what it holds that the dialect does not understand.
Result<LinePattern> compile_line_pattern(std::string_view pattern);

// A text as the characters the patterns match (broken UTF-8 as U+FFFD).
std::u32string pattern_text(std::string_view utf8);

enum class MatchOutcome : std::uint8_t { matched, no_match, gave_up };
// An unanchored search: some start position where the pattern matches.
MatchOutcome line_pattern_search(const LinePattern& pattern, const std::u32string& text);
// The search as a yes or no; a search that gave up is no, and its pattern is logged once.
bool line_pattern_matches(const LinePattern& pattern, const std::u32string& text);
bool line_pattern_matches(const LinePattern& pattern, std::string_view text);

// The whole name against "*" (any run) and "?" (one character); everything else with case.
bool wildcard_matches(std::string_view wildcard, std::string_view name);

// The words of a first line that starts with "#!", cut at white space and "/" (empty words kept);
// none for any other line.
std::optional<std::vector<std::string_view>> hashbang_words(std::string_view first_line);
// The first entry whose name is one of the line's words.
template <class Entry>
const Entry* hashbang_entry_for_line(const std::vector<Entry>& entries, std::string_view first_line) {
    auto words = hashbang_words(first_line);
    if (!words) return nullptr;
    for (const auto& entry : entries)
        for (const auto word : *words)
            if (word == entry.first) return &entry;
    return nullptr;
}

// A Lua pattern in the line-pattern dialect ("%a" classes, "%x" escapes, "-" as "*?").
std::string translate_lua_pattern(std::string_view lua);

// One argument of a highlight query's predicate: a capture or a string.
struct PredicateArgument {
    std::optional<std::uint32_t> capture;
    std::string text;
};
struct LuaMatchPredicate {
    LinePattern pattern;
    std::uint32_t capture = 0;
    bool negated = false;
};
enum class PredicateVerdict : std::uint8_t { skip, unsupported };
// `#lua-match?` and `#not-lua-match?` with a capture and a pattern that compiles; `#is-not? local`
// is skipped; anything else is unsupported.
std::variant<PredicateVerdict, LuaMatchPredicate> lua_match_predicate(
    std::string_view name, const std::vector<PredicateArgument>& args);

}  // namespace tarnwick::editor::languages
