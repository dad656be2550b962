// Smart checkout when a step after the first refusal fails: what is left of the user's changes and
// what the answer says. Failures real git cannot be made to give on cue come from a wrapper that
// fails one command line and runs git for every other.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "vcs/status/checkout.h"
#include "window_repo.h"

namespace tarnwick::vcs {
namespace {

using testing::commit_file;
using testing::git_ok;

// Git ends its output with a newline, which would spoil comparisons such as "main" and would
// become part of a hash passed on as an argument. Empty text stays empty.
std::string checkout_failure_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// main and other differ in a.txt; main's a.txt holds a local change ("mine") in the way.
class CheckoutFailure : public WindowRepoTest {
protected:
    // The uncommitted edit comes last: made any earlier, it would be committed or stand in the way
    // of the checkouts. It leaves a.txt as "base" in main, "other" in the other branch and "mine"
    // on disk, three different contents.
    void SetUp() override {
        WindowRepoTest::SetUp();
        commit_file(root, "a.txt", "base\n");
        git_ok(root, {"checkout", "-q", "-b", "other"});
        commit_file(root, "a.txt", "other\n");
        git_ok(root, {"checkout", "-q", "main"});
        testing::write_file(root / "a.txt", "mine\n");
    }
    // `set_git_executable` is not tied to the fixture's state, so a wrapper left in place could
    // reach later tests.
    void TearDown() override {
        set_git_executable(std::nullopt);
        WindowRepoTest::TearDown();
    }
    // git through a wrapper that logs every command line and answers `cases` (sh case arms over
    // " <arguments> ") before running git.
    void git_failing(const std::string& cases) {
        // The wrapper must be in place before the checkout under test, and a second call replaces
        // the first one's cases.
        const auto wrapper = work() / "failing-git";
        const auto log = calls_log().string();
        // Arguments are logged with a bar after each, so `switch other` ends a line as
        // `switch|other|`. The spaces around `$*` let a pattern match whole words even at the end
        // of the command line. An arm that does not exit falls through to `exec git`, whose exit
        // status is then the wrapper's own.
        testing::write_file(wrapper, "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + log + "'\necho >> '" + log +
                                         "'\ncase \" $* \" in\n" + cases + "esac\nexec git \"$@\"\n");
        ::chmod(wrapper.c_str(), 0755);
        state.host.configured_git_path = [wrapper] { return std::optional(wrapper); };
    }
    fs::path calls_log() const { return work() / "git-calls"; }
    // Counts occurrences, not lines. A text that starts with a bar, such as `|switch|other|`,
    // matches only where another argument comes before `switch`.
    std::size_t calls_with(const std::string& text) const {
        const auto calls = testing::read_file(calls_log());
        std::size_t count = 0;
        for (auto at = calls.find(text); at != std::string::npos; at = calls.find(text, at + 1)) ++count;
        return count;
    }
    Result<CheckoutOutcome> smart(const std::string& branch) {
        return checkout_in_window(state, "main", std::nullopt, branch, false, {.mode = CheckoutMode::smart});
    }
    std::string head() { return checkout_failure_line(git_ok(root, {"rev-parse", "--abbrev-ref", "HEAD"})); }
    // Prints one line for each entry, so comparing with a single line also proves that there is
    // exactly one stash; no stash gives an empty string.
    std::string stashes() { return git_ok(root, {"stash", "list", "--format=%gs"}); }
};

TEST_F(CheckoutFailure, StashThatFailsChangesNothing) {
    git_failing("  *' stash push '*) echo 'fatal: cannot stash here' >&2; exit 1;;\n");
    auto failed = smart("other");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), ErrorKind::git_error);
    EXPECT_EQ(failed.error().message(), "git error: fatal: cannot stash here");
    EXPECT_EQ(head(), "main");
    EXPECT_EQ(testing::read_file(root / "a.txt"), "mine\n");
    EXPECT_EQ(stashes(), "");
    // The one switch is the first attempt, which git refused; after a failed stash no second one
    // is tried.
    EXPECT_EQ(calls_with("|switch|other|"), 1u);
}

TEST_F(CheckoutFailure, StashThatSavesNothingIsNotTakenForDone) {
    // The wrapper reports success without saving anything, so the exit status alone must not count
    // as proof of a stash.
    git_failing("  *' stash push '*) exit 0;;\n");
    auto failed = smart("other");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "git error: could not save the local changes");
    EXPECT_EQ(calls_with("|switch|other|"), 1u);
    EXPECT_EQ(head(), "main");
    EXPECT_EQ(testing::read_file(root / "a.txt"), "mine\n");
}

// other also brings b.txt, which an untracked b.txt of main is in the way of: the stash cannot
// carry it, so the switch after the stash fails too.
class CheckoutFailureAfterStash : public CheckoutFailure {
protected:
    void SetUp() override {
        CheckoutFailure::SetUp();
        // The base fixture leaves a.txt edited, which would block a plain checkout. `-f` throws
        // that edit away, so it is written again below. b.txt can be written as untracked only
        // after returning to main, where it is not part of the branch.
        git_ok(root, {"checkout", "-q", "-f", "other"});
        commit_file(root, "b.txt", "theirs\n");
        git_ok(root, {"checkout", "-q", "main"});
        testing::write_file(root / "a.txt", "mine\n");
        testing::write_file(root / "b.txt", "untracked\n");
        testing::write_file(root / "staged.txt", "staged\n");
        git_ok(root, {"add", "staged.txt"});
    }
};

// The first switch is refused, the stash takes a.txt and staged.txt, and b.txt then blocks the
// second switch. The stash has to be restored on main before the error is returned.
TEST_F(CheckoutFailureAfterStash, ChangesComeBackWithTheirIndex) {
    auto failed = smart("other");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message().find("untracked working tree files would be overwritten"),
              std::string::npos)
        << failed.error().message();
    // The restore worked, so the message must not send the user to a stash that no longer exists.
    EXPECT_EQ(failed.error().message().find("kept in the stash"), std::string::npos);
    EXPECT_EQ(head(), "main");
    EXPECT_EQ(testing::read_file(root / "a.txt"), "mine\n");
    EXPECT_EQ(testing::read_file(root / "b.txt"), "untracked\n");
    // a.txt comes back as an unstaged edit and b.txt is still untracked, so neither appears in the
    // index listing.
    EXPECT_EQ(git_ok(root, {"diff", "--cached", "--name-only"}), "staged.txt\n");
    EXPECT_EQ(stashes(), "");
}

TEST_F(CheckoutFailureAfterStash, RestoreThatFailsKeepsTheStashAndSaysSo) {
    // Hits the restore with `--index`, after the second switch has failed by itself; the stash and
    // both switches run in real git.
    git_failing("  *' stash pop -q --index '*) echo 'error: cannot restore' >&2; exit 1;;\n");
    auto failed = smart("other");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(),
              "git error: error: cannot restore\nthe local changes are kept in the stash \"Uncommitted "
              "changes before checkout of other\"");
    EXPECT_EQ(head(), "main");
    EXPECT_EQ(stashes(), "On main: Uncommitted changes before checkout of other\n");
    // Nothing is lost: the entry brings the change back.
    git_ok(root, {"stash", "pop", "-q", "--index"});
    EXPECT_EQ(testing::read_file(root / "a.txt"), "mine\n");
    EXPECT_EQ(git_ok(root, {"diff", "--cached", "--name-only"}), "staged.txt\n");
}

TEST_F(CheckoutFailure, PopThatFailsWithoutConflictsKeepsTheStashAndSaysSo) {
    // The shell takes the first arm that matches. The empty one lets `--index` pops through to
    // real git, so the failure strikes just the plain pop.
    git_failing(
        "  *' stash pop -q --index '*) ;;\n  *' stash pop -q '*) echo 'error: cannot pop' >&2; exit 1;;\n");
    auto failed = smart("other");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(),
              "git error: error: cannot pop\nthe local changes are kept in the stash \"Uncommitted changes "
              "before checkout of other\"");
    // The switch had already succeeded and is not undone when the pop fails, unlike the failed
    // restore above, which ends on main.
    EXPECT_EQ(head(), "other");
    EXPECT_EQ(stashes(), "On main: Uncommitted changes before checkout of other\n");
}

TEST_F(CheckoutFailure, ConflictingPopKeepsTheStashUnderTheNameGiven) {
    // Adding a remote does not contact it, so the path need not exist. The remote branch is made
    // by hand below, pointing at the commit of `other`.
    git_ok(root, {"remote", "add", "origin", (work() / "nowhere.git").string()});
    git_ok(root, {"update-ref", "refs/remotes/origin/feature",
                  checkout_failure_line(git_ok(root, {"rev-parse", "other"}))});
    // The surrounding spaces are trimmed before use: the stash name below has none, and the local
    // branch becomes "feature".
    auto outcome = smart("  origin/feature ");
    ASSERT_TRUE(outcome) << outcome.error().message();
    // Conflicts are an outcome and not an error. Popping "mine", made on top of "base", over
    // "other" clashes in a.txt.
    EXPECT_EQ(to_json(*outcome).dump(), R"({"kind":"conflicts","files":["a.txt"]})");
    EXPECT_EQ(head(), "feature");
    EXPECT_EQ(stashes(), "On main: Uncommitted changes before checkout of origin/feature\n");
    // Git keeps the entry when a pop conflicts, so the change exists both in the stash and in the
    // conflicted file.
    EXPECT_NE(git_ok(root, {"stash", "show", "-p"}).find("+mine"), std::string::npos);
    EXPECT_NE(testing::read_file(root / "a.txt").find("mine"), std::string::npos);
}

// A local branch ahead of its remote branch, rebased onto it when asked.
class CheckoutFailureRebase : public WindowRepoTest {
protected:
    // Builds one commit on each side of main: feature adds a.txt as "own", and a detached commit
    // adds it as "theirs". `update-ref` makes the latter origin/feature without moving a local
    // branch. Replaying "own" on "theirs" must conflict, while the README.md edit is outside that
    // conflict.
    void SetUp() override {
        WindowRepoTest::SetUp();
        git_ok(root, {"branch", "feature"});
        git_ok(root, {"checkout", "-q", "feature"});
        commit_file(root, "a.txt", "own\n");
        git_ok(root, {"checkout", "-q", "--detach", "main"});
        const auto theirs = commit_file(root, "a.txt", "theirs\n");
        git_ok(root, {"update-ref", "refs/remotes/origin/feature", theirs});
        git_ok(root, {"checkout", "-q", "main"});
        testing::write_file(root / "README.md", "mine\n");
    }
    Result<CheckoutOutcome> rebase() {
        return checkout_in_window(state, "main", std::nullopt, "origin/feature", false,
                                  {.diverged = DivergedLocal::rebase});
    }
};

TEST_F(CheckoutFailureRebase, ConflictsLeaveTheRebaseInProgress) {
    auto outcome = rebase();
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(to_json(*outcome).dump(), R"({"kind":"conflicts","files":["a.txt"]})");
    // Git keeps this folder while a rebase is under way, so its presence shows that the checkout
    // did not abort it.
    EXPECT_TRUE(fs::is_directory(root / ".git" / "rebase-merge"));
    // The autostash waits for the end of the rebase.
    git_ok(root, {"rebase", "--abort"});
    EXPECT_EQ(testing::read_file(root / "README.md"), "mine\n");
}

TEST_F(CheckoutFailureRebase, RefusedRebaseAnswersGitAndKeepsTheChanges) {
    // Git will not check out a branch that another worktree holds, so the operation stops before
    // any commit is replayed.
    git_ok(root, {"worktree", "add", "-q", (work() / "elsewhere").string(), "feature"});
    auto failed = rebase();
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message().find("already checked out"), std::string::npos)
        << failed.error().message();
    EXPECT_EQ(checkout_failure_line(git_ok(root, {"rev-parse", "--abbrev-ref", "HEAD"})), "main");
    EXPECT_EQ(testing::read_file(root / "README.md"), "mine\n");
    // An empty list shows that no autostash entry was left behind for the user to clear up.
    EXPECT_EQ(git_ok(root, {"stash", "list"}), "");
}

}  // namespace
}  // namespace tarnwick::vcs
