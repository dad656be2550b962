/*
 * Checks how the pending changes of a root are handed out and which paths a list of exclude
 * patterns covers. The tests share no state: each builds its own table or matcher. A pattern list
 * goes through `compile_exclude_patterns`, which gives a matcher or an error, and the matcher is
 * then asked about a path together with its leading folders. Expected answers come first from a
 * table written by hand, and then from the backtracking match, which serves as the reference for
 * the quicker routes.
 */
#include "editor/root_changes.h"

#include <gtest/gtest.h>

namespace tarnwick::editor {
namespace {

TEST(RootChanges, TakenOnceAndSplitByKind) {
    // Each path carries a number that decides its list: 0 goes to the first, 1 to the second, and
    // both 2 and 7 to the third, so the third also takes values beyond 2.
    PendingTable table{{"/r", {{"b", 0}, {"a", 2}, {"d", 1}, {"c", 7}}}, {"/s", {{"x", 0}}}};
    // Asking for an unknown root gives nothing and must not add or remove an entry.
    EXPECT_EQ(take_root_changes(table, "/none"), std::nullopt);
    EXPECT_EQ(table.size(), 2u);
    const auto taken = take_root_changes(table, "/r");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->first, std::vector<std::string>{"b"});
    EXPECT_EQ(taken->second, std::vector<std::string>{"d"});
    EXPECT_EQ(taken->third, (std::vector<std::string>{"a", "c"}));
    // Taking removes the root's entry, so a second call finds nothing, while the other root keeps
    // its changes.
    EXPECT_EQ(take_root_changes(table, "/r"), std::nullopt);
    EXPECT_TRUE(table.contains("/s"));
}

}  // namespace
}  // namespace tarnwick::editor

namespace tarnwick::editor {
namespace {

bool excluded(const std::vector<std::string>& patterns, std::string_view path) {
    auto matcher = compile_exclude_patterns(patterns);
    EXPECT_TRUE(matcher) << matcher.error().message();
    // A list that fails to compile records a failure above and answers false here, so an empty
    // result is never dereferenced.
    return matcher && is_path_or_ancestor_excluded(*matcher, path);
}

TEST(ExcludePatterns, MatchWholeSubtreesCaseSensitivelyWithStarsCrossingFolders) {
    struct Case {
        std::vector<std::string> patterns;
        std::string path;
        bool excluded;
    };
    const std::vector<Case> cases{
        {{}, "node_modules/a.js", false},
        {{"target"}, "target", true},
        {{"target"}, "target/debug/x", true},
        {{"target"}, "src/target", false},
        {{"*target"}, "src/target", true},
        {{"**/Target"}, "target", false},
        {{"**/node_modules"}, "node_modules/a/b.js", true},
        {{"**/node_modules"}, "web/node_modules/x", true},
        {{"**/target"}, "crates/a/target/x.o", true},
        {{"dist/**"}, "dist/a/b", true},
        {{"a/**/b"}, "a/b", true},
        {{"a/**/b"}, "a/x/y/b/z", true},
        {{"a?b"}, "a/b", true},
        {{"?.log"}, "x/y.log", false},
        {{"*.{js,ts}"}, "src/a.ts", true},
        {{"*.{js,ts}"}, "src/a.rs", false},
        {{"[!a]b"}, "cb", true},
        {{"[!a]b"}, "ab", false},
        {{"[a-c]x"}, "bx", true},
        {{"a\\b"}, "a\\b", true},
        {{""}, "x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(excluded(c.patterns, c.path), c.excluded)
            << c.path << " against " << c.patterns.size() << " patterns, first "
            << (c.patterns.empty() ? "" : c.patterns[0]);
}

TEST(ExcludePatterns, TheFirstBadPatternFailsTheWholeList) {
    // An unclosed class, an unclosed brace group and a nested one. The valid pattern before each
    // shows that the message names the one at fault and not simply the first.
    for (const std::string bad : {"[", "{a,b", "{a,{b}}"}) {
        auto compiled = compile_exclude_patterns({"**/.git", bad});
        ASSERT_FALSE(compiled) << bad;
        EXPECT_EQ(compiled.error().kind_name(), "gitError");
        EXPECT_TRUE(
            compiled.error().message().starts_with("git error: '" + bad + "' is not a valid pattern: "))
            << compiled.error().message();
    }
}

TEST(ExcludePatterns, OnlyTheDefaultMatcherHonoursGitIgnore) {
    const auto fallback = default_exclude_matcher();
    EXPECT_TRUE(fallback.honour_git_ignore);
    EXPECT_TRUE(is_path_or_ancestor_excluded(fallback, ".git/index"));
    EXPECT_TRUE(is_path_or_ancestor_excluded(fallback, "a/target"));
    EXPECT_FALSE(is_path_or_ancestor_excluded(fallback, "src/main.rs"));
    // The same patterns compiled by hand leave the flag off, so the flag comes from
    // `default_exclude_matcher` and not from the patterns.
    auto same = compile_exclude_patterns(default_exclude_patterns());
    ASSERT_TRUE(same);
    EXPECT_FALSE(same->honour_git_ignore);
    // A matcher built without any patterns must be usable and exclude nothing.
    EXPECT_FALSE(is_path_or_ancestor_excluded(ExcludeMatcher{}, "anything"));
}

}  // namespace
}  // namespace tarnwick::editor

namespace tarnwick::editor {
namespace {

// The shapes answered without the backtracking match answer what it answers, alone and beside others,
// on the text itself and on its leading parts.
TEST(ExcludePatterns, CommonShapesAnswerWhatTheBacktrackingMatchAnswers) {
    const std::vector<std::string> patterns{
        "**/.git",
        "**/node_modules",
        "**/target",
        "**/a.b",
        "**/.",
        "**/a/b",
        "**//x",
        "**/a/b/",
        "**/node_modules/**",
        "**/a/b/**",
        "**//**",
        "**/x/*",
        "*.log",
        "**/*.log",
        "*",
        "**",
        "**/*",
        "**.rs",
        "*/",
        "*a/",
        "target",
        "a/b",
        "a/",
        "",
        "**/",
        "**/**",
        "**/**/target",
        "**/{.git,x}",
        "**/{target,target/**}",
        "**/[ab]",
        "**/?",
        "**/a?b",
        "**/[!.]git",
        "{a,**/b}",
        "**/é",
        "**/\\x",
        "***/target",
        "x/**/target",
        "**/*target",
        "**/target*",
        "**/t[a]rget/**",
        "**/ta*et",
    };
    // Many paths are near misses: `xtarget` and `node_modules_old` hold a name without being it,
    // and others have empty parts from leading, doubled or trailing slashes. `é` takes two bytes
    // in UTF-8, which tells matching by byte from matching by character.
    const std::vector<std::string> paths{
        "",
        "/",
        "//",
        "a",
        "b",
        ".git",
        ".git/index",
        "x.git",
        "a.git",
        "sub/.git",
        "sub/.gitx",
        "sub/x.git",
        ".gitignore",
        "node_modules",
        "node_modules/a/b.js",
        "web/node_modules/x",
        "my_node_modules/x",
        "node_modules_old",
        "a/node_modules",
        "target",
        "xtarget",
        "target/debug/x",
        "crates/a/target/x.o",
        "crates/a/mytarget/x.o",
        "crates/a/target",
        "a.b",
        "xa.b",
        "a/a.b",
        "a.b/c",
        "a.bc",
        ".",
        "a/.",
        "./a",
        "a/b",
        "a/b/",
        "a/b/c",
        "x/a/b",
        "xa/b",
        "x/a/bc",
        "a//b",
        "//x",
        "a//x",
        "/x",
        "x/",
        "a/",
        "a/b/x.log",
        "x.log",
        "x.log/y",
        ".log",
        "log",
        "x/y",
        "a.rs",
        "src/a.rs",
        "é",
        "x/é",
        "x/\\x",
        "\\x",
        "x/target/y/target",
        "x/t/target",
        "a/b/node_modules/c/d",
        "q/target/",
        "target//",
        "x?b",
        "axb",
        "a/xb",
        "ab",
        "git",
        "agit",
        "x/agit",
        "d12/e3/12345.txt",
        "d12/e3/12345.rs",
    };
    // Each alone, and each beside the shape that comes before it in the list.
    std::vector<std::vector<std::string>> sets;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        sets.push_back({patterns[i]});
        // A pair can go wrong where each pattern alone is right, for instance if one pattern's
        // quick answer hides the other's match.
        if (i > 0) sets.push_back({patterns[i - 1], patterns[i]});
    }
    sets.push_back(default_exclude_patterns());
    for (const auto& set : sets) {
        const auto compiled = compile_exclude_patterns(set);
        ASSERT_TRUE(compiled) << set.back();
        const auto& globs = *compiled->globs;
        for (const auto& path : paths) {
            EXPECT_EQ(globs.matches(path), globs.matches_by_backtracking(path))
                << "'" << path << "' against '" << set.back() << "' (" << set.size() << " patterns)";
            bool any_part = false;
            // Tries each part that ends before a slash, then the whole path: `a/b/c` gives `a`,
            // `a/b`, `a/b/c`, and `/x` begins with the empty string. On the last round `end` is
            // `npos`, for which `substr` takes everything, and the break comes before `end + 1`
            // could wrap round to 0.
            for (auto end = path.find('/');; end = path.find('/', end + 1)) {
                any_part = any_part || globs.matches_by_backtracking(std::string_view(path).substr(0, end));
                if (end == std::string::npos) break;
            }
            EXPECT_EQ(globs.matches_path_or_ancestor(path), any_part)
                << "'" << path << "' or a leading part against '" << set.back() << "' (" << set.size()
                << " patterns)";
        }
    }
}

}  // namespace
}  // namespace tarnwick::editor
