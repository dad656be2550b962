// Paths named relative to a root and the checks that keep a path to a thread's roots, "/" the only
// separator; the Windows text comparison stays as pure logic.
#include <gtest/gtest.h>

#include "code_languages/paths.h"

namespace tarnwick::editor::languages {
namespace {

TEST(RootPaths, KeysNormalisingAndResolving) {
    // The root itself has the empty key, which is a valid answer and differs from no value, the
    // answer for a path outside.
    EXPECT_EQ(root_relative_key("/r", "/r"), "");
    EXPECT_EQ(root_relative_key("/r/", "/r//a/b.txt"), "a/b.txt");
    // Compared by whole components: /rx begins with the text /r but is another folder. The next
    // path is refused for a byte that is not valid UTF-8.
    EXPECT_EQ(root_relative_key("/r", "/rx/a"), std::nullopt);
    EXPECT_EQ(root_relative_key("/r", "/r/\xFF/a"), std::nullopt);
    EXPECT_EQ(lexical_normalize("./a/./b"), fs::path("a/b"));
    EXPECT_EQ(lexical_normalize("/a/../b"), fs::path("/b"));
    // Going up is allowed only while there is a component to take back, as in /a/../b.
    EXPECT_EQ(lexical_normalize(".."), std::nullopt);
    EXPECT_EQ(lexical_normalize("/.."), std::nullopt);
    EXPECT_EQ(resolve_inside_root("/r", "a/../b"), fs::path("/r/b"));
    EXPECT_EQ(resolve_inside_root("/r", "./a/./b"), fs::path("/r/a/b"));
    // The first path enters a and then climbs two levels, ending one above the root. An absolute
    // path is refused outright.
    for (const auto* refused : {"a/../../b", "..", "/etc/passwd"}) {
        auto resolved = resolve_inside_root("/r", refused);
        ASSERT_FALSE(resolved) << refused;
        EXPECT_EQ(resolved.error().message, std::string(refused) + " is not inside a root of the Thread");
        EXPECT_EQ(resolved.error().kind, IoErrorClass::path_outside_root);
    }
}

TEST(RootPaths, RootsAreComparedByComponentsAndWithCase) {
    const std::vector<fs::path> roots{"/srv/repo", "/srv/repo/sub", "/w"};
    EXPECT_TRUE(is_within_roots(roots, "/srv/repo"));
    EXPECT_TRUE(is_within_roots(roots, "/srv//repo/"));
    EXPECT_FALSE(is_within_roots(roots, "/srv/Repo"));
    // Only a root itself counts here, not a path below it. The next path is not normalised first,
    // so it does not count as /srv/repo.
    EXPECT_FALSE(is_within_roots(roots, "/srv/repo/src"));
    EXPECT_FALSE(is_within_roots(roots, "/srv/repo/sub/.."));
    EXPECT_TRUE(thread_has_root(roots, "/w"));
    EXPECT_EQ(deepest_root_containing(roots, "/srv/repo/sub/x"), fs::path("/srv/repo/sub"));
    // Both /a and /a/ contain the path at the same depth; the later one wins.
    EXPECT_EQ(deepest_root_containing({"/a", "/b", "/a/"}, "/a/x"), fs::path("/a/"));
    EXPECT_EQ(deepest_root_containing(roots, "/srv/Repo/x"), std::nullopt);
    EXPECT_TRUE(windows_root_text_equal("C:/Repo/", "c:\\repo"));
    // The case is folded beyond ASCII too, here for an accented letter.
    EXPECT_TRUE(windows_root_text_equal("C:/\xC3\x84rger", "c:\\\xC3\xA4rger"));
    EXPECT_FALSE(windows_root_text_equal("c:\\repo\\src", "c:\\repo"));
}

TEST(RootPaths, AnEntryInsideAnExcludedFolderIsExcluded) {
    // The test is asked about node_modules, the leading part of the path, and that one match
    // excludes all below it.
    const ExclusionTest node_modules = [](std::string_view partial) { return partial == "node_modules"; };
    EXPECT_TRUE(is_path_or_ancestor_excluded(&node_modules, "node_modules/x/y.js"));
    EXPECT_FALSE(is_path_or_ancestor_excluded(&node_modules, "src/node_modules.js"));
    EXPECT_FALSE(is_path_or_ancestor_excluded(nullptr, "node_modules/x"));
}

}  // namespace
}  // namespace tarnwick::editor::languages
