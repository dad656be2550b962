// What a delivery asks git before it commits (the index, the changed names), the nested copies a
// clean-up may take, the NUL test, and the merge reports, on real repositories.
#include "git/delivery_checks.h"

#include <gmock/gmock.h>

#include "git/flows.h"
#include "git/text.h"
#include "git/worktree.h"
#include "git_fixture.h"

namespace tarnwick::git {
namespace {

using tarnwick::testing::commit_file;
using tarnwick::testing::git_ok;
using tarnwick::testing::init_repo;
using tarnwick::testing::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class DeliveryChecks : public tarnwick::testing::GitTest {
protected:
    void SetUp() override { init_repo(repo); }
    const fs::path repo = work() / "repo";
};

TEST_F(DeliveryChecks, TheIndexHoldsStagedChangesOrNot) {
    EXPECT_EQ(index_has_staged_changes(repo), false);
    write_file(repo / "README.md", "changed\n");
    // The file differs from the index but the index still equals HEAD, and only that second
    // comparison counts.
    EXPECT_EQ(index_has_staged_changes(repo), false) << "only unstaged";
    git_ok(repo, {"add", "README.md"});
    EXPECT_EQ(index_has_staged_changes(repo), true);

    const fs::path plain = work() / "plain";
    fs::create_directories(plain);
    // Three outcomes are kept apart: true, false, and an error when git cannot answer. A caller
    // must not read the error as "nothing staged".
    auto refused = index_has_staged_changes(plain);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "gitError");
    // Outside a repository git reads the options as those of `diff --no-index`.
    EXPECT_THAT(refused.error().message(), StartsWith("git error: checking the index exited 129: "));
    EXPECT_THAT(refused.error().message(), HasSubstr("unknown option `cached'"));
}

TEST_F(DeliveryChecks, ChangedNamesComeBackAsWritten) {
    git_ok(repo, {"checkout", "-q", "-b", "task"});
    // By default git quotes such a name and writes its non-ASCII bytes in octal, as
    // "dir/caf\303\251 one.txt". The expected names are the raw UTF-8 bytes, space included.
    commit_file(repo, "dir/caf\xC3\xA9 one.txt", "x\n");
    write_file(repo / "README.md", "changed\n");
    write_file(repo / "\xC3\xB1new.txt", "n\n");
    // Three dots compare the merge base of main and HEAD with HEAD, so only the commit on task
    // shows. The edit to README.md is seen by the diff against HEAD, and the untracked file by
    // ls-files alone.
    EXPECT_THAT(git_changed_names(repo, "diff", "--name-only", "main...HEAD"),
                ElementsAre("dir/caf\xC3\xA9 one.txt"));
    EXPECT_THAT(git_changed_names(repo, "diff", "--name-only", "HEAD"), ElementsAre("README.md"));
    EXPECT_THAT(git_changed_names(repo, "ls-files", "--others", "--exclude-standard"),
                ElementsAre("\xC3\xB1new.txt"));
    // A failing git gives an empty list, the same as no changes, so this result alone cannot prove
    // that nothing changed.
    EXPECT_TRUE(git_changed_names(repo, "diff", "--name-only", "nowhere...HEAD").empty()) << "git failed";
    EXPECT_TRUE(git_changed_names(work() / "absent", "diff", "--name-only", "HEAD").empty());
}

TEST_F(DeliveryChecks, NestedCopiesGitKnowsAsWorktreesOfTheRepository) {
    const fs::path copies = work() / "copies";
    git_ok(repo, {"worktree", "add", "-q", "-b", "c1", (copies / "one").string()});
    const fs::path other = work() / "other";
    init_repo(other);
    git_ok(other, {"worktree", "add", "-q", "-b", "c2", (copies / "foreign").string()});
    fs::create_directories(copies / "plain");
    fs::create_directory_symlink(copies / "one", copies / "link");
    // Only copies/one qualifies. The others are a plain folder, a link to the good one, a worktree
    // of a different repository, a path that does not exist, and the repository's own main folder.
    EXPECT_EQ(registered_nested_worktrees({copies / "plain", copies / "link", copies / "one",
                                           copies / "foreign", copies / "absent", repo},
                                          repo),
              (std::vector<fs::path>{copies / "one"}));
    // The trailing slash makes the text differ from the path git reports, yet it is the same
    // folder and must still match.
    EXPECT_EQ(registered_nested_worktrees({copies / "one"}, repo.string() + "/"),
              (std::vector<fs::path>{copies / "one"}))
        << "the same path text";

    EXPECT_THAT(restore_write_failures({"/w/a: Permission denied", "/w/b: busy"}),
                ElementsAre("no se pudo devolver la escritura: /w/a: Permission denied",
                            "no se pudo devolver la escritura: /w/b: busy"));
    EXPECT_TRUE(restore_write_failures({}).empty());

    EXPECT_FALSE(contains_nul(""));
    EXPECT_FALSE(contains_nul("a b"));
    // The length is given because a string built from the bare literal would end at the NUL and
    // hold just "a".
    EXPECT_TRUE(contains_nul(std::string("a\0b", 3)));
}

TEST_F(DeliveryChecks, MergeReportsAbortOrSayTheTreeIsHalfMerged) {
    // Both branches rewrite the one line of shared.txt from the same base, so merging task into
    // main is sure to clash.
    commit_file(repo, "shared.txt", "base\n");
    git_ok(repo, {"checkout", "-q", "-b", "task"});
    commit_file(repo, "shared.txt", "task\n");
    git_ok(repo, {"checkout", "-q", "main"});
    commit_file(repo, "shared.txt", "main\n");
    // Merges without aborting, so the repository stays in the middle of the merge for the report
    // function to deal with.
    const auto merge = [&] {
        return run_git_checked(git_command_args(repo, {"merge", "--no-ff", "--no-edit", "task"}),
                               "merging the task's branch", {});
    };

    // A merge that touched nothing (no such branch) is its own error; no abort runs.
    auto missing = run_git_checked(git_command_args(repo, {"merge", "--no-edit", "nothing"}), "merging", {});
    auto plain = report_branch_merge_conflict(missing, repo);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().message(), missing.error().message());
    // A merge that succeeded passes through as success.
    EXPECT_TRUE(report_branch_merge_conflict(Result<void>(), repo));

    auto aborted = report_branch_merge_conflict(merge(), repo);
    ASSERT_FALSE(aborted);
    // The abort worked, so halfMerged is false and there is no message from git. MERGE_HEAD being
    // gone confirms that the merge really ended.
    EXPECT_EQ(aborted.error().data(),
              (nlohmann::json{{"paths", {"shared.txt"}}, {"message", ""}, {"halfMerged", false}}));
    EXPECT_FALSE(fs::exists(repo / ".git" / "MERGE_HEAD"));

    // The abort fails when git no longer knows a merge is going on.
    auto clashed = merge();
    // Without MERGE_HEAD `git merge --abort` refuses, but the index still holds the unmerged
    // entries, so the clashing path can still be named.
    fs::remove(repo / ".git" / "MERGE_HEAD");
    auto half = report_branch_merge_conflict(clashed, repo);
    ASSERT_FALSE(half);
    EXPECT_EQ(half.error().data()["halfMerged"], true);
    EXPECT_THAT(
        half.error().message(),
        HasSubstr("merging the task's branch clashed in: shared.txt. The merge could NOT be aborted, so the "
                  "development worktree is left half-merged. Git said: "));
    EXPECT_THAT(half.error().data()["message"].get<std::string>(), HasSubstr("MERGE_HEAD"));

    // Clears the unmerged entries the failed abort left in the index; git would refuse to start
    // another merge over them.
    git_ok(repo, {"reset", "-q", "--hard"});
    auto clashed_again = merge();
    fs::remove(repo / ".git" / "MERGE_HEAD");
    // The same clash through the trunk report gives its own kind of error with the same paths.
    auto trunk = report_trunk_merge_conflict(clashed_again, repo, "origin/main");
    ASSERT_FALSE(trunk);
    EXPECT_EQ(trunk.error().kind_name(), "governanceRefreshIncomplete");
    EXPECT_EQ(trunk.error().data()["paths"], nlohmann::json({"shared.txt"}));
}

TEST_F(DeliveryChecks, MergeTreeNamesOnASha256Repository) {
    const fs::path sha = work() / "sha256";
    fs::create_directories(sha);
    // Object ids here have 64 hex digits instead of 40, so reading merge output by a fixed id
    // width of 40 would garble the names.
    git_ok(sha, {"init", "-q", "--object-format=sha256", "-b", "main"});
    git_ok(sha, {"config", "user.name", "T"});
    git_ok(sha, {"config", "user.email", "t@example.invalid"});
    commit_file(sha, "m.txt", "one\ntwo\nthree\n");
    git_ok(sha, {"checkout", "-q", "-b", "trunk"});
    commit_file(sha, "m.txt", "one\ntrunk\nthree\n");
    // gov starts from main, not from trunk, so each side changes the middle line "two" on its own
    // and the merge clashes.
    git_ok(sha, {"checkout", "-q", "-b", "gov", "main"});
    commit_file(sha, "m.txt", "one\ngov\nthree\n");
    // 64 digits and the line feed that git prints after them.
    EXPECT_EQ(git_ok(sha, {"rev-parse", "HEAD"}).size(), 65u) << "a 64-digit id";

    auto brought = bring_trunk_in(sha, "trunk");
    ASSERT_TRUE(brought) << brought.error().message();
    EXPECT_THAT(brought->clashes, ElementsAre("m.txt"));
    EXPECT_TRUE(brought->changed);
}

}  // namespace
}  // namespace tarnwick::git
