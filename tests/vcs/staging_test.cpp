/*
 * Checks that staging, unstaging and discarding whole files reach exactly the selected paths and
 * leave their neighbours alone. A test sets up a repository, passes absolute paths and an action
 * to change_whole_files, and reads the result back through git, from disk and from the history.
 * Discarding is the action that loses work, so it is expected to record snapshots between a Before
 * Rollback and an After Rollback label. Refusals for a busy repository, a linked folder or a path
 * out of scope are told apart by error kind or message.
 */
#include "vcs/status/staging.h"

#include <gtest/gtest.h>

#include "vcs/remote_busy.h"
#include "window_repo.h"

namespace tarnwick::vcs {
namespace {

using testing::commit_file;
using testing::git_ok;
using testing::init_repo;
using testing::read_file;
using testing::write_file;

class StagingTest : public WindowRepoTest {
protected:
    // in selects another repository's folder, and root is used when it is left empty. Names are
    // joined as they stand, so stars, brackets and line ends reach the command unescaped.
    Result<void> change(std::vector<std::string> rels, WholeFileChange what, const fs::path& in = {}) {
        std::vector<std::string> paths;
        for (const auto& rel : rels) paths.push_back(((in.empty() ? root : in) / rel).string());
        return change_whole_files(state, "main", paths, what);
    }
    std::string cached() { return git_ok(root, {"diff", "--cached", "--name-status", "-z"}); }
    std::string porcelain() { return git_ok(root, {"status", "--porcelain", "-uall"}); }
};

TEST_F(StagingTest, StagesEverythingUnderThePathsLiterally) {
    commit_file(root, "gone.txt", "x\n");
    fs::remove(root / "gone.txt");
    write_file(root / "dir" / "a.txt", "a\n");
    write_file(root / "dir" / "sub" / "b.txt", "b\n");
    // As a git pathspec, star*.txt would also match starX.txt, and the brackets would stand for
    // one letter out of three. The name with a line end breaks anything that passes or reads paths
    // line by line.
    const std::vector<std::string> odd = {"star*.txt", "br[ack]et.txt", "!bang.txt", "with space.txt",
                                          "new\nline.txt"};
    for (const auto& name : odd) write_file(root / name, "odd\n");
    write_file(root / "starX.txt", "not selected\n");
    write_file(root / "b.txt", "not selected\n");

    std::vector<std::string> selected = odd;
    // A deleted file is selected by the name it had, and a folder stands for everything below it:
    // dir brings in dir/a.txt and dir/sub/b.txt.
    selected.insert(selected.end(), {"gone.txt", "dir"});
    ASSERT_TRUE(change(selected, WholeFileChange::stage));
    auto staged = git_ok(root, {"diff", "--cached", "--name-only", "-z"});
    std::vector<std::string> names;
    // -z ends each name with a NUL and leaves it unquoted, so the line end in a name survives.
    // Every name, the last included, has its NUL, so "a\0b\0" yields a and b and the loop stops
    // when no further NUL is found.
    for (std::size_t start = 0, end; (end = staged.find('\0', start)) != std::string::npos; start = end + 1)
        names.push_back(staged.substr(start, end - start));
    std::ranges::sort(names);
    std::vector<std::string> expected = odd;
    expected.insert(expected.end(), {"dir/a.txt", "dir/sub/b.txt", "gone.txt"});
    std::ranges::sort(expected);
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(history->entries().empty());  // staging records nothing

    ASSERT_TRUE(change(odd, WholeFileChange::unstage));
    EXPECT_EQ(git_ok(root, {"diff", "--cached", "--name-only"}), "dir/a.txt\ndir/sub/b.txt\ngone.txt\n");
}

// Discarding overwrites and deletes, so a name read as a pattern would destroy files nobody
// picked: st*r.txt would match star.txt as well.
TEST_F(StagingTest, DiscardTakesNamesLiterally) {
    const std::vector<std::string> odd = {"st*r.txt", "br[a]ket.txt", "!bang.txt", "sp ace.txt",
                                          "new\nline.txt"};
    for (const auto& name : odd) commit_file(root, name, "kept\n");
    // Names a glob would reach, which must stay as they are.
    write_file(root / "star.txt", "bystander\n");
    write_file(root / "brakets.txt", "bystander\n");
    for (const auto& name : odd) write_file(root / name, "changed\n");
    // Untracked, so there is no version to go back to and discarding means deleting it, while the
    // committed names return to their committed text.
    write_file(root / "n*w.txt", "untracked\n");
    std::vector<std::string> selected = odd;
    selected.push_back("n*w.txt");
    ASSERT_TRUE(change(selected, WholeFileChange::discard));
    for (const auto& name : odd) EXPECT_EQ(read_file(root / name), "kept\n") << name;
    EXPECT_FALSE(fs::exists(root / "n*w.txt"));
    EXPECT_EQ(read_file(root / "star.txt"), "bystander\n");
    EXPECT_EQ(read_file(root / "brakets.txt"), "bystander\n");
}

// With no HEAD to reset an entry to, unstaging removes it from the index and leaves the file on
// disk. never.txt was not staged at all, and its presence in the selection must not fail the call.
TEST_F(StagingTest, UnstagesOnAnUnbornBranch) {
    fs::path fresh = project / "fresh";
    init_repo(fresh, true);
    write_file(fresh / "a.txt", "a\n");
    write_file(fresh / "never.txt", "n\n");
    git_ok(fresh, {"add", "a.txt"});
    ASSERT_TRUE(change({"a.txt", "never.txt"}, WholeFileChange::unstage, fresh));
    EXPECT_EQ(git_ok(fresh, {"ls-files"}), "");
    EXPECT_EQ(read_file(fresh / "a.txt"), "a\n");
}

TEST_F(StagingTest, DiscardRestoresDeletesAndRecordsTheRollback) {
    commit_file(root, "kept.txt", "one\n");
    commit_file(root, "mixed/tracked.txt", "t\n");
    // kept.txt ends up in three versions: "one" in HEAD, "staged" in the index and "staged and
    // more" on disk. Discarding goes back one step, to the index, not to HEAD.
    write_file(root / "kept.txt", "staged\n");
    git_ok(root, {"add", "kept.txt"});
    write_file(root / "kept.txt", "staged and more\n");
    write_file(root / "mixed" / "tracked.txt", "changed\n");
    write_file(root / "mixed" / "loose.txt", "loose\n");
    write_file(root / "new.txt", "brand new\n");
    write_file(root / ".gitignore", "*.log\n");
    // Ignored by the pattern above, yet selected by name, so it is deleted like any other
    // untracked file.
    write_file(root / "debug.log", "ignored\n");

    ASSERT_TRUE(change({"kept.txt", "mixed", "new.txt", "debug.log"}, WholeFileChange::discard));
    EXPECT_EQ(read_file(root / "kept.txt"), "staged\n");  // the staged version stays
    EXPECT_EQ(read_file(root / "mixed" / "tracked.txt"), "t\n");
    EXPECT_FALSE(fs::exists(root / "mixed" / "loose.txt"));
    EXPECT_FALSE(fs::exists(root / "new.txt"));
    EXPECT_FALSE(fs::exists(root / "debug.log"));
    // M in the first column is the staged change, and the blank in the second says that the work
    // tree matches the index again.
    EXPECT_EQ(porcelain(), "M  kept.txt\n?? .gitignore\n");

    auto labels = history->labels();
    EXPECT_EQ(labels, (std::vector<std::string>{"Before Rollback", "After Rollback"}));
    auto kept = history->snapshot_of("kept.txt");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->label, "Rollback");
    // The snapshot holds what was on disk just before, the one version that git has no copy of.
    // For a file that gets deleted, the after side has no value.
    EXPECT_EQ(kept->before, "staged and more\n");
    EXPECT_EQ(kept->after, "staged\n");
    auto added = history->snapshot_of("new.txt");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->before, "brand new\n");
    EXPECT_FALSE(added->after);
    EXPECT_TRUE(history->snapshot_of("mixed/loose.txt"));
    EXPECT_FALSE(history->snapshot_of(".gitignore"));  // outside the selection
}

TEST_F(StagingTest, DiscardCapturesALateFileAndAnUntrackedFolderAmongManyChanges) {
    // Names run from f100.txt to f349.txt and sort ahead of zz. A capture that stopped after some
    // number of changes, or took the untracked folder zz as a single entry, would miss the files
    // asked for below.
    for (int i = 0; i < 250; ++i) write_file(root / "bulk" / ("f" + std::to_string(100 + i) + ".txt"), "b\n");
    write_file(root / "zz" / "late.txt", "late\n");
    write_file(root / "zz" / "deeper" / "one.txt", "one\n");
    write_file(root / "zzz.txt", "last\n");
    ASSERT_TRUE(change({"zz", "zzz.txt"}, WholeFileChange::discard));
    EXPECT_FALSE(fs::exists(root / "zz"));
    EXPECT_FALSE(fs::exists(root / "zzz.txt"));
    for (const auto& rel : {"zz/late.txt", "zz/deeper/one.txt", "zzz.txt"})
        EXPECT_TRUE(history->snapshot_of(rel)) << rel;
    EXPECT_TRUE(fs::exists(root / "bulk" / "f100.txt"));
}

TEST_F(StagingTest, DiscardOfAConflictInHeadRestoresHeadsVersion) {
    commit_file(root, "both.txt", "base\n");
    git_ok(root, {"checkout", "-q", "-b", "side"});
    commit_file(root, "both.txt", "side\n");
    git_ok(root, {"checkout", "-q", "main"});
    commit_file(root, "both.txt", "main\n");
    // git merge exits with a failure on a conflict, so run_git has to hand back the result without
    // treating that as an error. The unmerged entries checked next prove that the conflict arose.
    ASSERT_TRUE(run_git(root, {"merge", "-q", "side"}));
    ASSERT_NE(git_ok(root, {"ls-files", "-u"}), "");
    // A conflicted path has no plain staged version, only stages 1 to 3, so the text comes from
    // HEAD. The stages have to be cleared too, or git would go on reporting the conflict.
    ASSERT_TRUE(change({"both.txt"}, WholeFileChange::discard));
    EXPECT_EQ(read_file(root / "both.txt"), "main\n");
    EXPECT_EQ(git_ok(root, {"ls-files", "-u"}), "");
    EXPECT_EQ(git_ok(root, {"diff", "HEAD", "--name-only"}), "");
}

TEST_F(StagingTest, DiscardOfABothAddedConflictDeletesTheFile) {
    // Both sides added the path and HEAD has none: stages 2 and 3 only.
    auto blob = [&](const std::string& text) {
        // Stores the text as an object and returns its id. git prints a line end after the id,
        // which has to be cut off because the id goes into the middle of an index line.
        auto id = run_git(root, {"hash-object", "-w", "--stdin"}, text);
        std::string out = id ? id->out : "";
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    };
    // Each line gives mode, id and stage, then a tab and the path.
    std::string info =
        "100644 " + blob("ours\n") + " 2\ttwice.txt\n100644 " + blob("theirs\n") + " 3\ttwice.txt\n";
    ASSERT_TRUE(run_git_strict(root, {"update-index", "--index-info"}, info));
    write_file(root / "twice.txt", "<<<<<<< ours\n=======\n>>>>>>> theirs\n");
    ASSERT_NE(git_ok(root, {"ls-files", "-u"}), "");
    ASSERT_TRUE(change({"twice.txt"}, WholeFileChange::discard));
    EXPECT_FALSE(fs::exists(root / "twice.txt"));
    EXPECT_EQ(git_ok(root, {"ls-files", "twice.txt"}), "");
    EXPECT_EQ(history->snapshot_of("twice.txt")->after, std::nullopt);
}

// link/file is named below root, but deleting it would reach a file outside the repository. The
// refusal names the link rather than the file, and it leaves no history label behind.
TEST_F(StagingTest, DiscardThroughALinkedFolderIsRefused) {
    fs::path outside = work() / "outside";
    write_file(outside / "file", "precious\n");
    fs::create_directory_symlink(outside, root / "link");
    auto refused = change({"link/file"}, WholeFileChange::discard);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "git error: Refusing symlink path: " + (root / "link").string());
    EXPECT_EQ(read_file(outside / "file"), "precious\n");
    EXPECT_TRUE(history->entries().empty());
}

// Repositories are handled one after another, each with its own busy check. root's discard is
// complete and stays so when second is refused, which means that an error here doesn't imply that
// nothing changed.
TEST_F(StagingTest, ABusyRepositoryIsRefusedAfterTheOnesBefore) {
    fs::path second = project / "second";
    init_repo(second);
    write_file(root / "README.md", "edited\n");
    write_file(second / "README.md", "edited\n");
    RemoteBusyGuard fetch(second);
    auto refused =
        change_whole_files(state, "main", {(root / "README.md").string(), (second / "README.md").string()},
                           WholeFileChange::discard);
    ASSERT_FALSE(refused);
    EXPECT_EQ(app_error_kind(refused.error()), "vcsRemoteBusy");
    EXPECT_EQ(read_file(root / "README.md"), "hello\n");
    EXPECT_EQ(read_file(second / "README.md"), "edited\n");
    // Only the first repository's rollback was recorded.
    EXPECT_EQ(history->labels(), (std::vector<std::string>{"Before Rollback", "After Rollback"}));
    auto staged =
        change_whole_files(state, "main", {(second / "README.md").string()}, WholeFileChange::stage);
    ASSERT_FALSE(staged);
    EXPECT_EQ(app_error_kind(staged.error()), "vcsRemoteBusy");
}

// An empty selection succeeds without doing anything. A relative path counts as out of scope even
// if it would name a file of the project, so callers have to pass absolute ones.
TEST_F(StagingTest, EmptyAndOutOfScopeSelections) {
    EXPECT_TRUE(change_whole_files(state, "main", {}, WholeFileChange::discard));
    auto outside =
        change_whole_files(state, "main", {(work() / "elsewhere.txt").string()}, WholeFileChange::stage);
    ASSERT_FALSE(outside);
    EXPECT_EQ(app_error_kind(outside.error()), "vcsNotInScope");
    auto relative = change_whole_files(state, "main", {"repo/README.md"}, WholeFileChange::stage);
    ASSERT_FALSE(relative);
    EXPECT_EQ(app_error_kind(relative.error()), "vcsNotInScope");
    EXPECT_TRUE(history->entries().empty());
}

}  // namespace
}  // namespace tarnwick::vcs
