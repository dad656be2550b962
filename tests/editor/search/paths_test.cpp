// Path completion in one folder of a root and references resolved to files of the roots, on real
// folders: the order and the cap of completions, what is never listed or followed, position
// suffixes, and every way a reference can fail to stay inside the roots.
#include "editor/search/paths.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarnwick::editor::search {
namespace {

using testing::TempDir;
using testing::write_file;

// Keeps the order of the entries, so a comparison with a list of names checks the ranking as well
// as the membership. The is_dir flag is dropped and has to be checked on the entries themselves.
std::vector<std::string> names_of(const std::vector<PathCompletion>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

class PathCompletions : public ::testing::Test {
protected:
    // canonical needs a path that exists, so it is applied to the temporary folder and the name
    // "root" is added afterwards. Keeping root one level down leaves room beside it for a folder
    // that is outside the root but still cleaned up with dir.
    PathCompletions() : root(fs::canonical(dir.path()) / "root") {
        write_file(root / "src" / "main.rs", "");
        write_file(root / "src" / "Map.rs", "");
        write_file(root / "src" / "my_arg.rs", "");
        write_file(root / "src" / "other.rs", "");
        fs::create_directories(root / "src" / "macros");
        write_file(root / ".git" / "HEAD", "ref: refs/heads/main\n");
        write_file(root / "sub" / ".git" / "HEAD", "ref: refs/heads/main\n");
        write_file(root / "node_modules" / "x.js", "");
        write_file(root / "README.md", "");
    }
    // For calls that should succeed: an error is reported with its message, and the test goes on
    // with an empty list. A test that expects an empty list therefore still fails on an error.
    // Calls that should be refused go to list_path_completions directly.
    std::vector<PathCompletion> list(std::string_view base, std::string_view partial,
                                     const std::optional<index::ExcludeMatcher>& exclude = std::nullopt) {
        auto listed = list_path_completions(root, base, partial, exclude);
        EXPECT_TRUE(listed) << listed.error().message;
        return listed.value_or(std::vector<PathCompletion>{});
    }

    // Must stay declared before root: members are initialised in the order of declaration, and
    // root is built from dir.path().
    TempDir dir;
    fs::path root;
};

TEST_F(PathCompletions, PrefixMatchesComeFirstThenFuzzyOnes) {
    // Prefix matches by name whatever their case or type, then the fuzzy match.
    EXPECT_EQ(names_of(list("", "src/ma")),
              (std::vector<std::string>{"macros", "main.rs", "Map.rs", "my_arg.rs"}));
    // The folder may come as the base or as the front of the partial text: "src" with "ma" looks
    // in the same folder as "" with "src/ma".
    EXPECT_EQ(names_of(list("src", "ma")), names_of(list("", "src/ma")));
    // An empty rest lists the folder, folders first, then by lower-cased name; never the root's .git.
    const auto top = list("", "");
    // README.md comes last because it is a file; by lower-cased name alone, "readme.md" would
    // stand before "src". With no exclusion test given, node_modules is listed too.
    EXPECT_EQ(names_of(top), (std::vector<std::string>{"node_modules", "src", "sub", "README.md"}));
    EXPECT_TRUE(top[0].is_dir);
    EXPECT_FALSE(top[3].is_dir);
    // A nested repository's .git is listed.
    EXPECT_EQ(names_of(list("sub", "")), std::vector<std::string>{".git"});
    // A backslash separates nothing.
    EXPECT_TRUE(list("", "src\\ma").empty());
    // What the exclusion test leaves out.
    const index::ExcludeMatcher exclude = [](std::string_view path, bool) { return path == "node_modules"; };
    EXPECT_EQ(names_of(list("", "", exclude)), (std::vector<std::string>{"src", "sub", "README.md"}));
    // A folder that does not exist has no completions.
    EXPECT_TRUE(list("nowhere", "").empty());
}

TEST_F(PathCompletions, AFolderOfFiveHundredEntriesAnswersTwoHundredPrefixMatchesFirst) {
    const fs::path big = root / "big";
    // Starting at 1000 gives each number four digits, so the order by name is also the order by
    // number, from item1000 to item1249.
    for (int i = 0; i < 250; ++i) write_file(big / ("item" + std::to_string(1000 + i) + ".txt"), "");
    // These hold the letters i, t, e, m in order but do not start with "item", so they can match
    // only as fuzzy ones, behind the prefix matches.
    for (int i = 0; i < 250; ++i) write_file(big / ("x_i_t_e_m" + std::to_string(i) + ".txt"), "");
    const auto all = list("big", "");
    EXPECT_EQ(all.size(), kCompletionLimit);
    // 250 names start with "item" and the limit is 200, so the list ends at item1199.txt and no
    // fuzzy match gets in.
    const auto items = names_of(list("big", "item"));
    ASSERT_EQ(items.size(), kCompletionLimit);
    EXPECT_EQ(items.front(), "item1000.txt");
    EXPECT_EQ(items.back(), "item1199.txt");
    // Fifty names start with "item12", item1200 to item1249, and fill places 0 to 49. Place 50
    // must then hold a fuzzy match, such as one of the x_i_t_e_m names; the size check above the
    // indexing makes sure that place exists.
    const auto fuzzy = names_of(list("big", "item12"));
    ASSERT_GT(fuzzy.size(), 50u);
    EXPECT_EQ(fuzzy[49], "item1249.txt");
    EXPECT_FALSE(fuzzy[50].starts_with("item12"));
}

TEST_F(PathCompletions, OutsideTheRootIsRefusedAndLinksAreNotFollowed) {
    fs::create_directory_symlink("/etc", root / "etc_link");
    // The target is a real folder, so the refusals below come from where it lies and not from a
    // dangling link.
    fs::create_directories(dir.path() / "outside");
    fs::create_directory_symlink(dir.path() / "outside", root / "out_link");
    // Listed, but as no folder: completion never goes through it.
    const auto top = list("", "e");
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(top[0], (PathCompletion{"etc_link", false}));
    // The link is tried as the folder part of the partial text, as the base, and with nothing
    // after its slash.
    for (const auto& [base, partial] : std::vector<std::pair<std::string, std::string>>{
             {"", "etc_link/pas"}, {"out_link", ""}, {"", "out_link/"}}) {
        auto refused = list_path_completions(root, base, partial, std::nullopt);
        ASSERT_FALSE(refused) << base << " " << partial;
        EXPECT_EQ(refused.error().kind, IoErrorClass::path_outside_root);
        // When a link leads out, the message names the partial text and not the base. For the base
        // "out_link" with an empty partial the message thus begins with the blank before "is".
        EXPECT_EQ(refused.error().message, partial + " is not inside a root of the Thread");
    }
    // Here the base itself climbs out of the root, and the message names the base, unlike the
    // refusals through links above.
    auto climbing = list_path_completions(root, "../outside", "", std::nullopt);
    ASSERT_FALSE(climbing);
    EXPECT_EQ(climbing.error().message, "../outside is not inside a root of the Thread");
    EXPECT_FALSE(list_path_completions(root, "/etc", "", std::nullopt));
    // A root that does not exist has nothing to complete.
    auto missing = list_path_completions(root / "gone", "", "", std::nullopt);
    // A missing root is a success with an empty list, while a place outside the root is an error;
    // callers can tell the two apart.
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->empty());
}

TEST(PositionSuffix, LinesAndColumnsAreZeroBased) {
    struct Case {
        const char* text;
        const char* path;
        std::optional<Position> position;
    };
    // Written positions count from 1 and parsed ones from 0, so 12:5 becomes {11, 4}; a written 0
    // stays 0 instead of wrapping below it. A missing column gives 0. In "a:b:7" just the 7 is a
    // number, so "a:b" remains the path. A colon without digits, or a number too large for a
    // position, leaves the whole text as the path.
    const Case cases[] = {
        {"file.rs:12:5", "file.rs", Position{11, 4}},     {"file.rs:12", "file.rs", Position{11, 0}},
        {"file.rs:0:0", "file.rs", Position{0, 0}},       {"C:\\x.rs", "C:\\x.rs", std::nullopt},
        {"file.rs:", "file.rs:", std::nullopt},           {"a:b:7", "a:b", Position{6, 0}},
        {"f:99999999999", "f:99999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_position_suffix(c.text);
        EXPECT_EQ(parsed.path, c.path) << c.text;
        EXPECT_EQ(parsed.position, c.position) << c.text;
    }
}

class ReferenceResolution : public ::testing::Test {
protected:
    // top, root and sub are each built from the one before, so their order of declaration matters.
    // sub lies inside root and both are roots, which lets the table show which of two nested roots
    // a file is given to.
    ReferenceResolution() : top(fs::canonical(dir.path())), root(top / "r"), sub(root / "sub") {
        write_file(root / "src" / "main.rs", "");
        write_file(root / "src" / "a.rs", "");
        write_file(root / "src" / "util.rs", "");
        write_file(root / "util.rs", "");
        write_file(root / "a.ts", "");
        write_file(root / "docs" / "x.md", "");
        write_file(sub / "lib.rs", "");
        write_file(top / "outside.rs", "");
        // The link lies inside the root and its target outside, so a check of the written path
        // alone would let it through.
        fs::create_symlink(top / "outside.rs", root / "src" / "leak.rs");
        roots = {root, sub};
    }
    // Folds the three outcomes, found, not found and refused, into one string that the table can
    // compare. The key is the file or folder that holds the reference, relative to root.
    std::string resolved(std::string_view key, std::string_view value) {
        auto got = resolve_reference(roots, root, key, value);
        if (!got) return "error: " + got.error().message;
        return to_json(*got).dump();
    }

    TempDir dir;
    fs::path top, root, sub;
    std::vector<fs::path> roots;
};

TEST_F(ReferenceResolution, EachFormResolvesAsWritten) {
    const std::string r = root.string();
    struct Case {
        const char* key;
        const char* value;
        std::string expected;
    };
    // A bare name is looked for beside the referring file first, then from the root: "util.rs"
    // gives src/util.rs from src/a.rs, but the root's util.rs from docs/x.md, as docs has none.
    // "../outside.rs" from src/a.rs is still inside the root and merely missing; from a.ts it
    // leaves the root and is an error. The position is kept even when nothing is found. lib.rs is
    // reported under sub, the inner root. Parentheses are no position, so "./a.ts(3,4)" finds
    // nothing and yields no line.
    const Case cases[] = {
        {"src/a.rs", "src/main.rs:12:5",
         R"({"found":true,"root":")" + r + R"(","path":"src/main.rs","line":11,"col":4})"},
        {"b/c.ts", "./a.ts(3,4)", R"({"found":false})"},
        {"x.ts", "./a.ts:3:4", R"({"found":true,"root":")" + r + R"(","path":"a.ts","line":2,"col":3})"},
        {"src/a.rs", "./util.rs:10:3",
         R"({"found":true,"root":")" + r + R"(","path":"src/util.rs","line":9,"col":2})"},
        {"src/a.rs", "./missing.rs:10:3", R"({"found":false,"line":9,"col":2})"},
        {"src/a.rs", "util.rs", R"({"found":true,"root":")" + r + R"(","path":"src/util.rs"})"},
        {"docs/x.md", "util.rs", R"({"found":true,"root":")" + r + R"(","path":"util.rs"})"},
        {"src/a.rs", "/docs/x.md", R"({"found":true,"root":")" + r + R"(","path":"docs/x.md"})"},
        {"src/a.rs", "src", R"({"found":false})"},
        {"src/a.rs", ":7", R"({"found":false,"line":6,"col":0})"},
        {"src/a.rs", "sub/lib.rs", R"({"found":true,"root":")" + sub.string() + R"(","path":"lib.rs"})"},
        {"src/a.rs", "../outside.rs:1", R"({"found":false,"line":0,"col":0})"},
        {"a.ts", "../outside.rs:1", "error: ../outside.rs is not inside a root of the Thread"},
        {"src/a.rs", "../../outside.rs:1", "error: ../../outside.rs is not inside a root of the Thread"},
        {"src/a.rs", "/docs/none.md", "error: /docs/none.md is not inside a root of the Thread"},
        {"src/a.rs", "C:\\elsewhere\\a.rs", "error: C:\\elsewhere\\a.rs is not inside a root of the Thread"},
        {"src/a.rs", "leak.rs", "error: leak.rs is not inside a root of the Thread"},
        // A folder refers from inside itself (a terminal's folder), the root too.
        {"src", "util.rs:3", R"({"found":true,"root":")" + r + R"(","path":"src/util.rs","line":2,"col":0})"},
        {"src", "./a.rs", R"({"found":true,"root":")" + r + R"(","path":"src/a.rs"})"},
        {"src", "../util.rs", R"({"found":true,"root":")" + r + R"(","path":"util.rs"})"},
        {"", "src/main.rs:5",
         R"({"found":true,"root":")" + r + R"(","path":"src/main.rs","line":4,"col":0})"},
        {"", "../outside.rs:1", "error: ../outside.rs is not inside a root of the Thread"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolved(c.key, c.value), c.expected) << c.key << " " << c.value;
}

}  // namespace
}  // namespace tarnwick::editor::search
