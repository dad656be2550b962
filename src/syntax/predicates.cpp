/*
 * Turns the predicates of a query pattern into checks and applies them to that pattern's matches.
 * pattern_checks decodes the query's flat steps and compiles regular expressions up front; a
 * broken expression is an error, while a predicate that cannot be evaluated only marks the pattern
 * unsupported. match_passes then requires every check to hold and rejects each match of an
 * unsupported pattern. Checks and match must come from the same query, because captures are
 * compared by id.
 */
#include "syntax/predicates.h"

#include <algorithm>

#include <re2/re2.h>

namespace tarnwick::editor::syntax {
namespace {

struct Predicate {
    std::string name;
    std::vector<languages::PredicateArgument> args;
};

// A pattern's predicates come as one flat run of steps with a Done after each. `(#eq? @a "x")`
// reads as string eq?, capture a, string x, Done: the first string is the name, and later strings
// and the captures become arguments.
std::vector<Predicate> predicates_of(const TSQuery& query, std::uint32_t pattern) {
    std::uint32_t count = 0;
    const auto* steps = ts_query_predicates_for_pattern(&query, pattern, &count);
    std::vector<Predicate> out;
    Predicate current;
    bool named = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto& step = steps[i];
        if (step.type == TSQueryPredicateStepTypeDone) {
            // A group without a string has no name and is dropped.
            if (named) out.push_back(std::move(current));
            current = {};
            named = false;
            continue;
        }
        std::uint32_t length = 0;
        if (step.type == TSQueryPredicateStepTypeCapture) {
            const char* name = ts_query_capture_name_for_id(&query, step.value_id, &length);
            current.args.push_back({step.value_id, std::string(name, length)});
        } else {
            const char* chars = ts_query_string_value_for_id(&query, step.value_id, &length);
            std::string value(chars, length);
            if (!named) {
                current.name = std::move(value);
                named = true;
            } else {
                current.args.push_back({std::nullopt, std::move(value)});
            }
        }
    }
    return out;
}

// Offsets are clamped to the text, so a text shorter than the parsed one gives a short or empty
// view where substr could throw.
std::string_view node_text(const TSNode& node, std::string_view text) {
    const auto start = std::min<std::size_t>(ts_node_start_byte(node), text.size());
    const auto end = std::clamp<std::size_t>(ts_node_end_byte(node), start, text.size());
    return text.substr(start, end - start);
}

// The texts of the match's nodes for a capture.
std::vector<std::string_view> capture_texts(const TSQueryMatch& match, std::uint32_t capture,
                                            std::string_view text) {
    // A quantified capture can hold several nodes in one match, hence a list; it is empty when the
    // capture took none.
    std::vector<std::string_view> out;
    for (std::uint16_t i = 0; i < match.capture_count; ++i)
        if (match.captures[i].index == capture) out.push_back(node_text(match.captures[i].node, text));
    return out;
}

// Negation applies to each value before the results are combined. For the texts a and b compared
// with the value a, the plain test fails at b, `any` passes at a, negated fails at a, and negated
// with `any` passes at b.
bool passes(const TextPredicate& predicate, const TSQueryMatch& match, std::string_view text) {
    auto test = [&](std::string_view value) {
        switch (predicate.test) {
            case TextPredicate::Test::eq_text:
                return value == predicate.values.front();
            case TextPredicate::Test::match:
                // Unanchored: a hit anywhere in the value is enough.
                return RE2::PartialMatch(re2::StringPiece(value.data(), value.size()), *predicate.regex);
            case TextPredicate::Test::any_of:
                return std::ranges::find(predicate.values, value) != predicate.values.end();
            case TextPredicate::Test::eq_capture:
                break;
        }
        return false;
    };
    const auto texts = capture_texts(match, predicate.capture, text);
    if (predicate.test == TextPredicate::Test::eq_capture) {
        const auto others = capture_texts(match, predicate.other_capture, text);
        // Nodes are paired by position and the surplus of the longer side is ignored: 3 against 2
        // gives two pairs. With no pair at all the predicate passes.
        const auto pairs = std::min(texts.size(), others.size());
        if (pairs == 0) return true;
        for (std::size_t i = 0; i < pairs; ++i) {
            const bool ok = (texts[i] == others[i]) != predicate.negated;
            if (predicate.any && ok) return true;
            if (!predicate.any && !ok) return false;
        }
        return !predicate.any;
    }
    // A capture that took no node, as an optional one may, passes whatever `negated` and `any`
    // say.
    if (texts.empty()) return true;
    for (const auto value : texts) {
        const bool ok = test(value) != predicate.negated;
        if (predicate.any && ok) return true;
        if (!predicate.any && !ok) return false;
    }
    // Reached when each value passed or, with `any`, when none did.
    return !predicate.any;
}

}  // namespace

Result<PatternChecks> pattern_checks(const TSQuery& query, std::uint32_t pattern) {
    PatternChecks checks;
    for (auto& predicate : predicates_of(query, pattern)) {
        std::string_view name = predicate.name;
        // These state settings or properties and do not test the text, so they add no check.
        if (name == "set!" || name == "is?" || name == "is-not?") continue;
        TextPredicate text;
        if (name.starts_with("not-")) text.negated = true, name.remove_prefix(4);
        if (name.starts_with("any-")) text.any = true, name.remove_prefix(4);
        const auto& args = predicate.args;
        const bool first_capture = !args.empty() && args[0].capture;
        // Operands of another number or type do not fit here and go on to the last branch.
        if (name == "eq?" && first_capture && args.size() == 2) {
            text.capture = *args[0].capture;
            if (args[1].capture) {
                text.test = TextPredicate::Test::eq_capture;
                text.other_capture = *args[1].capture;
            } else {
                text.values.push_back(args[1].text);
            }
        } else if (name == "match?" && first_capture && args.size() == 2 && !args[1].capture) {
            text.test = TextPredicate::Test::match;
            text.capture = *args[0].capture;
            RE2::Options options;
            // The message travels in the returned error, so RE2 need not log it as well.
            options.set_log_errors(false);
            // Compiled here so that matching only runs it. It is held by a shared pointer because
            // an RE2 object cannot be copied.
            auto regex = std::make_shared<RE2>(args[1].text, options);
            if (!regex->ok())
                return std::unexpected(errors::highlight_query_refused(
                    "pattern " + std::to_string(pattern) + ": the regular expression `" + args[1].text +
                    "` is refused: " + regex->error()));
            text.regex = std::move(regex);
        } else if (name == "any-of?" && !text.any && first_capture && args.size() >= 2) {
            text.test = TextPredicate::Test::any_of;
            text.capture = *args[0].capture;
            for (std::size_t i = 1; i < args.size(); ++i) {
                if (args[i].capture)
                    return std::unexpected(errors::highlight_query_refused(
                        "pattern " + std::to_string(pattern) + ": #any-of? takes texts after its capture"));
                text.values.push_back(args[i].text);
            }
        } else {
            // Gets the name with its prefixes, as only the view `name` was shortened. An
            // unsupported verdict disables this pattern without failing the query; other verdicts
            // add no check.
            auto lua = languages::lua_match_predicate(predicate.name, predicate.args);
            if (auto* found = std::get_if<languages::LuaMatchPredicate>(&lua))
                checks.lua.push_back(std::move(*found));
            else if (std::get<languages::PredicateVerdict>(lua) == languages::PredicateVerdict::unsupported)
                checks.unsupported = true;
            // Skips the push below, since `text` holds no finished check on this path.
            continue;
        }
        checks.text.push_back(std::move(text));
    }
    return checks;
}

bool match_passes(const PatternChecks& checks, const TSQueryMatch& match, std::string_view text) {
    if (checks.unsupported) return false;
    for (const auto& predicate : checks.text)
        if (!passes(predicate, match, text)) return false;
    for (const auto& lua : checks.lua)
        for (std::uint16_t i = 0; i < match.capture_count; ++i) {
            if (match.captures[i].index != lua.capture) continue;
            const bool matched =
                languages::line_pattern_matches(lua.pattern, node_text(match.captures[i].node, text));
            // Fails in both directions: a plain check whose pattern did not match and a negated
            // one whose pattern did. Each node of the capture is tested, and a capture without
            // nodes passes, as in the text checks.
            if (matched == lua.negated) return false;
        }
    return true;
}

}  // namespace tarnwick::editor::syntax
