/*
 * Checks the size-capped diffs, the text of a file at HEAD or at a conflict stage, and the blame
 * ranges. The tests of truncate_diff and parse_blame_porcelain feed in ready text, so exact output
 * can be compared without git; the fixture tests build repositories under work() and call the
 * functions that run it. Something merely absent, such as a missing file or an untracked one, is
 * expected as an empty result. A malformed commit id, path or side name is expected as an error
 * with its exact message.
 */
#include "git/file_views.h"

#include <gtest/gtest.h>

#include "git/blame.h"
#include "git/git_fixture.h"

namespace tarnwick::git {
namespace {

using testing::commit_file;
using testing::git_ok;
using testing::init_repo;
using testing::write_file;

class FileViewsTest : public testing::GitTest {};

TEST(TruncateDiff, CutsAtTheLastLineFeedWithinTheLimit) {
    // Exactly at the limit of 1048576 bytes, so the text comes back unchanged.
    std::string exact(kDiffLimit, 'x');
    exact[100] = '\n';
    exact.back() = '\n';
    EXPECT_EQ(truncate_diff(exact), exact);
    // One byte over. The last line feed within the limit is the final byte of `exact`, so all
    // 1048576 bytes are kept and only the "y" is dropped.
    std::string over = exact + "y";
    auto cut = truncate_diff(over);
    EXPECT_EQ(cut, exact + "\\ diff truncated by tarnwick: showing the first 1048576 of 1048577 bytes\n");
    std::string over2(kDiffLimit + 1, 'x');
    // The only line feed is at index 100, so the cut keeps 101 bytes, line feed included, and
    // drops the unfinished line after it.
    over2[100] = '\n';
    EXPECT_EQ(
        truncate_diff(over2),
        over2.substr(0, 101) + "\\ diff truncated by tarnwick: showing the first 101 of 1048577 bytes\n");
    // With no line feed at all nothing is kept, only the marker. The total is 1048576 + 5 =
    // 1048581.
    EXPECT_EQ(truncate_diff(std::string(kDiffLimit + 5, 'z')),
              "\\ diff truncated by tarnwick: showing the first 0 of 1048581 bytes\n");
}

TEST_F(FileViewsTest, LargeDiffsAreReadWithACapAndMarked) {
    auto root = work() / "r";
    init_repo(root);
    std::string before, after;
    // No line is common to the two texts, so the diff holds 40000 removed and 40000 added lines.
    // At 31 bytes or more each, that is at least 2480000 bytes, over twice the limit.
    for (int i = 0; i < 40000; ++i) {
        before += "line number " + std::to_string(i) + " of the old text\n";
        after += "LINE NUMBER " + std::to_string(i) + " of the new text\n";
    }
    commit_file(root, "big.txt", before);
    write_file(root / "big.txt", after);
    auto whole = git_ok(root, {"diff", "--", "big.txt"});
    // Guards the test itself: were the diff to fit, the comparison below would say nothing about
    // truncation.
    ASSERT_GT(whole.size(), kDiffLimit);
    auto diff = diff_file(root, "big.txt", false);
    ASSERT_TRUE(diff) << diff.error().message();
    EXPECT_EQ(*diff, truncate_diff(whole));
    EXPECT_TRUE(diff->ends_with(" of " + std::to_string(whole.size()) + " bytes\n"));
    // The last argument selects the staged diff. Nothing is staged yet, so it is empty; once the
    // file is added, the unstaged diff is the empty one.
    EXPECT_EQ(diff_file(root, "big.txt", true).value(), "");
    git_ok(root, {"add", "big.txt"});
    EXPECT_EQ(diff_file(root, "big.txt", false).value(), "");
    auto head = git_ok(root, {"rev-parse", "HEAD"});
    // Seven digits are enough to name the commit. It added big.txt, so the old text appears there
    // as added lines.
    auto shown = commit_diff(root, head.substr(0, 7));
    ASSERT_TRUE(shown) << shown.error().message();
    EXPECT_NE(shown->find("+line number 0 of the old text"), std::string::npos);
}

TEST_F(FileViewsTest, CommitIdsAreCheckedBeforeGitRuns) {
    auto root = work() / "r";
    init_repo(root);
    // "abc" is too short, 64 digits are too many, and "abcg" has a character that is not
    // hexadecimal. "--output=x" would make git write its diff to a file x, which is why that file
    // is looked for afterwards.
    for (const std::string& bad :
         std::vector<std::string>{"abc", std::string(64, 'a'), "--output=x", "abcg"}) {
        auto refused = commit_diff(root, bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "git error: '" + bad + "' is not a commit id");
    }
    EXPECT_FALSE(fs::exists(root / "x"));
    auto head = git_ok(root, {"rev-parse", "HEAD"});
    // Upper-case ids are accepted. The cast to unsigned char matters because toupper is undefined
    // for negative values, and the cut to 40 characters below drops the line feed.
    for (auto& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(commit_diff(root, head.substr(0, 40)));
}

TEST_F(FileViewsTest, FileVersionsAtHeadAndConflictStages) {
    auto root = work() / "r";
    init_repo(root);
    commit_file(root, "sub/dir/f.txt", "base\n");
    git_ok(root, {"checkout", "-q", "-b", "feature"});
    commit_file(root, "sub/dir/f.txt", "theirs\n");
    git_ok(root, {"checkout", "-q", "main"});
    commit_file(root, "sub/dir/f.txt", "ours\n");
    commit_file(root, "bin.dat", std::string("a\0b", 3));
    // Before the merge the index has no conflict stages, so asking for one gives no text rather
    // than an error.
    EXPECT_EQ(file_version(root, "sub/dir/f.txt", FileSide::ours).value(), std::nullopt);
    platform::SpawnOptions merge;
    merge.argv = {"git", "-C", root.string(), "merge", "-q", "feature"};
    // The merge is meant to stop on a conflict and exit non-zero, so only the start of git is
    // asserted, not its status.
    ASSERT_TRUE(platform::run_and_capture(merge));
    struct Case {
        std::string path;
        FileSide side;
        std::optional<std::string> text;
    };
    // HEAD is still main's commit during the conflict, so head and ours agree. Backslashes and a
    // leading ./ are accepted in paths. A directory, a missing file and a file with a NUL byte all
    // give no text.
    for (const auto& c : std::vector<Case>{{"sub/dir/f.txt", FileSide::base, "base\n"},
                                           {"sub/dir/f.txt", FileSide::ours, "ours\n"},
                                           {"sub\\dir\\f.txt", FileSide::theirs, "theirs\n"},
                                           {"./sub/dir/f.txt", FileSide::head, "ours\n"},
                                           {"sub/dir", FileSide::head, std::nullopt},
                                           {"missing.txt", FileSide::head, std::nullopt},
                                           {"bin.dat", FileSide::head, std::nullopt}}) {
        auto text = file_version(root, c.path, c.side);
        ASSERT_TRUE(text) << c.path << ": " << text.error().message();
        EXPECT_EQ(*text, c.text) << c.path;
    }
    for (std::string bad : {"../x", "/etc/passwd", "", "."}) {
        auto refused = file_version(root, bad, FileSide::head);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(),
                  "git error: reading a file version: '" + bad + "' is not a path inside the root");
    }
    auto side = parse_file_side("head");
    ASSERT_FALSE(side);
    EXPECT_EQ(side.error().message(),
              "git error: reading a file version: 'head' is not one of HEAD, base, ours or theirs");
    auto empty = work() / "empty";
    init_repo(empty, true);
    EXPECT_EQ(file_version(empty, "x.txt", FileSide::head).value(), std::nullopt);
    EXPECT_EQ(to_json(FileView{std::nullopt}).dump(), R"({"text":null})");
}

TEST(ThreadBlame, RunsAreMergedAndUncommittedLinesLeftOut) {
    std::string a(40, 'a'), b(40, 'B'), zero(40, '0');
    std::string out = a + " 1 1 2\nauthor Ay\nauthor-time 100\n\tl1\n" + a + " 2 2\n\tl2\n" + a +
                      " 3 3 2\n\tl3\n" + zero + " 5 5 1\nauthor Not Committed Yet\n\tl5\n" + a +
                      " 5 6 1\n\tl6\n" + b + " 1 7 1\nauthor Bee\nauthor-time nope\n\tl7\n";
    auto ranges = parse_blame_porcelain(out);
    EXPECT_EQ(ranges,
              (std::vector<BlameRange>{{0, 4, a, "Ay", 100}, {5, 1, a, "Ay", 100}, {6, 1, b, "Bee", 0}}));
    EXPECT_EQ(to_json(ranges[2]).dump(),
              R"({"line":6,"count":1,"commit":")" + b + R"(","author":"Bee","time":0})");
}

TEST_F(FileViewsTest, BlameStaysInsideOpenThreadsRoots) {
    auto root = work() / "r";
    init_repo(root);
    auto first = commit_file(root, "a.txt", "1\n2\n3\n");
    write_file(root / "a.txt", "1\n2\n3\n4\n5\n");
    // Stands in for the set of open roots: exactly `root` is accepted, so its parent work() is
    // refused.
    auto open = [&](const fs::path& folder) { return folder == root; };
    auto refused = blame_file(open, work(), "a.txt");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), work().string() + " is not inside a root of an open Thread");
    EXPECT_EQ(refused.error().to_json()["kind"], "editorOutsideRoots");
    for (std::string bad : {"..\\other.txt", "../a.txt", "/etc/passwd", ""}) {
        auto escaped = blame_file(open, root, bad);
        ASSERT_FALSE(escaped) << bad;
        EXPECT_EQ(escaped.error().message(), bad + " is not inside a root of an open Thread");
    }
    auto ranges = blame_file(open, root, "./a.txt");
    ASSERT_TRUE(ranges) << ranges.error().message();
    EXPECT_EQ(ranges->size(), 1u);
    EXPECT_EQ((*ranges)[0].commit, first);
    EXPECT_EQ((*ranges)[0].count, 3u);
    EXPECT_EQ((*ranges)[0].author, "Test Person");
    EXPECT_TRUE(blame_file(open, root, "missing.txt")->empty());
    write_file(root / "new.txt", "x\n");
    // A file git has never seen has no blame, which is an empty list and not an error, just like
    // the missing file above.
    EXPECT_TRUE(blame_file(open, root, "new.txt")->empty());
}

TEST_F(FileViewsTest, VersionNamesAreExactAndUntrackedMeansNotInHead) {
    // No trimming and no folding of case: "HEAD " with a trailing space is refused as firmly as
    // "head".
    for (const std::string rev : {"head", "Head", "Theirs", "HEAD ", ""}) {
        auto side = parse_file_side(rev);
        ASSERT_FALSE(side) << rev;
        EXPECT_EQ(side.error().message(), "git error: reading a file version: '" + rev +
                                              "' is not one of HEAD, base, ours or theirs");
    }
    EXPECT_EQ(parse_file_side("theirs").value(), FileSide::theirs);
    EXPECT_EQ(parse_file_side("HEAD").value(), FileSide::head);

    const auto repo = work() / "repo";
    init_repo(repo);
    write_file(repo / "new.txt", "never committed\n");
    EXPECT_FALSE(is_untracked_at_head(repo, "README.md"));
    EXPECT_TRUE(is_untracked_at_head(repo, "new.txt"));
    const auto empty = work() / "empty";
    init_repo(empty, true);
    EXPECT_TRUE(is_untracked_at_head(empty, "README.md"));
    fs::create_directories(work() / "plain");
    // Outside any repository there is no HEAD to hold the file, so the answer is also true.
    EXPECT_TRUE(is_untracked_at_head(work() / "plain", "README.md"));
}

}  // namespace
}  // namespace tarnwick::git
