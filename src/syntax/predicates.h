// The predicates of a highlight query, which the runtime leaves to its caller: the text tests
// (#eq?, #match? with RE2, #any-of?, with their not- and any- forms) and the Lua patterns of
// #lua-match? in the languages' own dialect. #set!, #is? and #is-not? have no effect here.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "code_languages/patterns.h"
#include "core/error.h"

namespace re2 {
class RE2;
}

namespace tarnwick::editor::syntax {

struct TextPredicate {
    enum class Test : std::uint8_t { eq_text, eq_capture, match, any_of };
    Test test = Test::eq_text;
    std::uint32_t capture = 0;
    std::uint32_t other_capture = 0;  // eq_capture
    std::vector<std::string> values;  // eq_text: one; any_of: all
    std::shared_ptr<const re2::RE2> regex;
    bool negated = false;
    // Any one of the capture's nodes passing is enough (else all must).
    bool any = false;
};

struct PatternChecks {
    std::vector<TextPredicate> text;
    std::vector<languages::LuaMatchPredicate> lua;
    // A predicate nothing here evaluates: the pattern never matches.
    bool unsupported = false;
};

// The pattern's predicates; the message of a malformed one (a regular expression RE2 refuses).
Result<PatternChecks> pattern_checks(const TSQuery& query, std::uint32_t pattern);
// Whether the match passes every check, the texts read from `text`.
bool match_passes(const PatternChecks& checks, const TSQueryMatch& match, std::string_view text);

}  // namespace tarnwick::editor::syntax
