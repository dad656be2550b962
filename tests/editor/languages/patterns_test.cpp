// The line-pattern dialect (its exact refusals, its matching over characters, the step budget), the
// Lua patterns translated into it, file-name wildcards and the words of a "#!" line.
#include <gtest/gtest.h>

#include "code_languages/patterns.h"

namespace tarnwick::editor::languages {
namespace {

// A pattern that does not compile is recorded as a failure and then counts as no match. The error
// text is streamed only when the expectation fails, so a compiled pattern is never asked for its
// error.
bool matches(std::string_view pattern, std::string_view text) {
    auto compiled = compile_line_pattern(pattern);
    EXPECT_TRUE(compiled) << pattern << ": " << compiled.error().message();
    return compiled && line_pattern_matches(*compiled, text);
}

TEST(LinePatterns, RefusalsHaveTheirExactTexts) {
    // The position in the last two messages counts characters, not bytes: after the two-byte
    // accented letter the bracket is still at 1. Other refusals name only the construct.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"(?=x)", "only `(?:` and `(?i:` groups are understood"},
        {"(a", "unclosed group"},
        {"[ab", "unclosed class"},
        {"a\\", "a `\\` at the end"},
        {"[a\\", "a `\\` at the end"},
        {"\\x41", "`\\x` is not understood"},
        {"\\B", "`\\B` is not understood"},
        {"\\7", "`\\7` is not understood"},
        {"a**", "`*` is not understood here"},
        {"{2}", "`{` is not understood here"},
        {"a*?", "lazy and possessive quantifiers are not understood"},
        {"a++", "lazy and possessive quantifiers are not understood"},
        {"a)", "unbalanced `)` at 1 in `a)`"},
        {"\xC3\xA9)", "unbalanced `)` at 1 in `\xC3\xA9)`"},
    };
    for (const auto& [pattern, message] : cases) {
        auto compiled = compile_line_pattern(pattern);
        ASSERT_FALSE(compiled) << pattern;
        EXPECT_EQ(compiled.error().message(), message) << pattern;
    }
    // These lie close to the refused ones: an empty alternative and an empty group are allowed,
    // and a ] straight after the opening bracket is a member of the class.
    for (const auto* fine : {"a|", "()", "(?:a)", "(?i:a)", "\\.", "[]a]", "^$"})
        EXPECT_TRUE(compile_line_pattern(fine)) << fine;
}

TEST(LinePatterns, MatchOverCharacters) {
    struct Case {
        std::string pattern, text;
        bool matched;
    };
    // The (?i: group covers only its own content, so DOCTYPE may be in capitals but html may not.
    // Inside a class a backslash is no escape for digits: [\d] takes the letter d and not 7. The
    // anchors mean the ends of the whole text, so ^b does not match after a newline, nor a$ before
    // one. In (a*)+ the inner part can match nothing, and the repetition must still come to an
    // end.
    const std::vector<Case> cases{
        {"^#!.*\\b(node|nodejs|deno|bun)\\b", "#!/usr/bin/env node", true},
        {"^#!.*\\b(node|nodejs|deno|bun)\\b", "#!/usr/bin/env nodemon", false},
        {"^\\s*<!(?i:doctype)\\s+html", "  <!DOCTYPE html>", true},
        {"^\\s*<!(?i:doctype)\\s+html", "<!doctype html>", true},
        {"^\\s*<!(?i:doctype)\\s+html", "<!DOCTYPE HTML>", false},
        {"[]a]", "]", true},
        {"[]a]", "a", true},
        {"[a-]", "-", true},
        {"[\\d]", "d", true},
        {"[\\d]", "7", false},
        {"[^a-c]", "b", false},
        {"\\.", ".", true},
        {"\\.", "x", false},
        {"^b", "a\nb", false},
        {"a$", "a\n", false},
        {"a$", "ba", true},
        {"(a*)+x", "x", false},
        {"(a*)+x", "aax", true},
        {"^colou?r$", "color", true},
        {"\\bw\\b", "a w b", true},
        {"\\d", "\xD9\xA3", false},  // an Arabic-Indic digit is no ASCII digit
        {"^\\w+$", "gr\xC3\xBC\xC3\x9F", true},
        {"(?i:\xC3\x89T\xC3\x89)", "\xC3\xA9t\xC3\xA9", true},
        {"^.$", "\xE2\x82\xAC", true},  // one character, three bytes
        {"a|", "zzz", true},
        {"^%YAML", "%YAML 1.2", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matches(c.pattern, c.text), c.matched) << c.pattern << " on " << c.text;
}

TEST(LinePatterns, AnExplodingPatternStopsAtTheBudgetAsNoMatch) {
    auto pattern = compile_line_pattern("(a*)*b");
    ASSERT_TRUE(pattern);
    // Ten thousand a's and no b: the nested stars can divide the run in a vast number of ways, and
    // each would have to be tried before the answer is no.
    const auto line = pattern_text(std::string(10'000, 'a'));
    // The search tells giving up apart from a plain miss, while line_pattern_matches folds both
    // into false.
    EXPECT_EQ(line_pattern_search(*pattern, line), MatchOutcome::gave_up);
    EXPECT_FALSE(line_pattern_matches(*pattern, line));
    // The same on a line that has its b still matches, as it ends early.
    EXPECT_TRUE(line_pattern_matches(*pattern, pattern_text(std::string(20, 'a') + "b")));
    // A greedy run over a long line is one step per character, not one frame each.
    auto shebang = compile_line_pattern("^#!.*\\bpython[0-9.]*\\b");
    // The .* first runs to the end of the line and then backs up over fifty thousand characters to
    // python3, which must fit in the budget.
    EXPECT_TRUE(line_pattern_matches(*shebang, "#!/usr/bin/env python3 " + std::string(50'000, 'x')));
}

TEST(LuaPatterns, TranslateAndJudgePredicates) {
    // A Lua class becomes a bracketed set when it stands alone, %u to [A-Z], but only its ranges
    // when it is already inside brackets, as with %w.
    EXPECT_EQ(translate_lua_pattern("^%u[%w_]*$"), "^[A-Z][A-Za-z0-9_]*$");
    EXPECT_EQ(translate_lua_pattern("^%-%-"), "^\\-\\-");
    EXPECT_EQ(translate_lua_pattern("%s%.%%x%"), "\\s\\.\\%x");
    // Lua's shortest repetition becomes a lazy quantifier. The line dialect refuses those, which
    // is why the same pattern is unsupported as a predicate below.
    EXPECT_EQ(translate_lua_pattern("a.-b"), "a.*?b");
    // An argument is either a capture, given by its index, or a text, which has no index.
    const PredicateArgument capture{0, ""};
    auto text = [](std::string t) { return PredicateArgument{std::nullopt, std::move(t)}; };
    EXPECT_EQ(std::get<PredicateVerdict>(lua_match_predicate("#is-not?", {text("local")})),
              PredicateVerdict::skip);
    EXPECT_EQ(std::get<PredicateVerdict>(lua_match_predicate("lua-match?", {capture, text("a.-b")})),
              PredicateVerdict::unsupported);
    // The class %p has no translation the predicate accepts, so the verdict is unsupported rather
    // than a wrong match.
    EXPECT_EQ(std::get<PredicateVerdict>(lua_match_predicate("lua-match?", {capture, text("%p")})),
              PredicateVerdict::unsupported);
    EXPECT_EQ(std::get<PredicateVerdict>(lua_match_predicate("eq?", {capture, text("x")})),
              PredicateVerdict::unsupported);
    auto negated = lua_match_predicate("not-lua-match?", {PredicateArgument{3, ""}, text("^%u")});
    ASSERT_TRUE(std::holds_alternative<LuaMatchPredicate>(negated));
    EXPECT_EQ(std::get<LuaMatchPredicate>(negated).capture, 3u);
    // The negation is kept in the flag and does not change the pattern, which still matches Abc
    // below.
    EXPECT_TRUE(std::get<LuaMatchPredicate>(negated).negated);
    EXPECT_TRUE(line_pattern_matches(std::get<LuaMatchPredicate>(negated).pattern, "Abc"));
}

TEST(FileNameWildcards, WholeNamesWithCase) {
    struct Case {
        std::string wildcard, name;
        bool matched;
    };
    // A star may stand for nothing, so ** matches the empty name, but the plain characters around
    // it must all be there: tsconfig.json lacks the second dot of tsconfig.*.json. A question mark
    // takes exactly one character, even one of two bytes.
    const std::vector<Case> cases{
        {"*.Dockerfile", "x.Dockerfile", true},
        {"*.Dockerfile", "x.dockerfile", false},
        {"Dockerfile.*", "Dockerfile.dev", true},
        {"Dockerfile.*", "Dockerfile", false},
        {"tsconfig.*.json", "tsconfig.base.json", true},
        {"tsconfig.*.json", "tsconfig.json", false},
        {"?.env", "\xC3\xA9.env", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"**", "", true},
        {"?", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wildcard_matches(c.wildcard, c.name), c.matched) << c.wildcard << " " << c.name;
}

TEST(HashbangWords, CutAtSpacesAndSlashes) {
    // Cut at each space and slash without dropping empty pieces: one lies before the space and one
    // between the space and the slash.
    EXPECT_EQ(*hashbang_words("#! /bin/sh"), (std::vector<std::string_view>{"", "", "bin", "sh"}));
    EXPECT_FALSE(hashbang_words("# /bin/sh"));
    const std::vector<std::pair<std::string, int>> entries{{"python", 1}, {"python3", 2}};
    // The words are compared whole, so python3 finds its own entry and not python, although that
    // one comes first in the list.
    EXPECT_EQ(hashbang_entry_for_line(entries, "#!/usr/bin/env python3")->second, 2);
    EXPECT_EQ(hashbang_entry_for_line(entries, "#!/usr/bin/python -u")->second, 1);
    // The word python3.11 equals neither entry, and a shorter entry at its start does not count;
    // the answer is a null pointer.
    EXPECT_EQ(hashbang_entry_for_line(entries, "#!/usr/bin/env python3.11"), nullptr);
}

}  // namespace
}  // namespace tarnwick::editor::languages
