// Clones and retake bundles with the real git on local repositories; a `git` wrapper on PATH records
// every run, so a refusal can be shown to have started none.
#include "git/clone.h"

#include <gmock/gmock.h>

#include "git/queries.h"
#include "git_fixture.h"

namespace tarnwick::git {
namespace {

using tarnwick::testing::commit_file;
using tarnwick::testing::git_ok;
using tarnwick::testing::init_repo;
using tarnwick::testing::read_file;
using tarnwick::testing::ScopedEnv;
using tarnwick::testing::write_file;
using ::testing::HasSubstr;

// A git on PATH that writes its arguments to a file, then runs the real one.
class RecordedGitTest : public tarnwick::testing::GitTest {
protected:
    // The wrapper must be written and executable before PATH names its folder. It runs
    // /usr/bin/git by absolute path, since a plain `git` would find the wrapper again and loop.
    // "$*" joins the arguments with spaces, so each run adds one line, unless an argument itself
    // holds a line feed.
    RecordedGitTest() {
        const fs::path bin = root() / "recording-bin";
        write_file(bin / "git", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + runs_file().string() +
                                    "'\nexec /usr/bin/git \"$@\"\n");
        fs::permissions(bin / "git", fs::perms::owner_all);
        path_.emplace("PATH", bin.string() + ":/usr/bin:/bin");
    }
    fs::path runs_file() const { return root() / "git-runs.txt"; }
    std::string git_runs() const { return read_file(runs_file()); }
    // Removing a file that is not there is no error, so this may be called before any run. With no
    // file, git_runs() is expected to read as empty text.
    void forget_runs() const { fs::remove(runs_file()); }

private:
    // Optional so that PATH changes only at the end of the constructor, once the wrapper is in
    // place. As a member of the derived class it is destroyed before the base fixture.
    std::optional<ScopedEnv> path_;
};

TEST(GitCloneUrls, WhatAClonePasses) {
    // refused_clone_url gives a value when it refuses, hence the negation in the loop. A leading
    // dash could be read by git as an option, and ext:: names a helper that runs a command.
    // Absolute paths and the user@host:path form pass without a scheme; a relative path does not.
    const std::vector<std::pair<std::string, bool>> cases{
        {"https://github.com/o/r.git", true},
        {"ssh://git@host/o/r.git", true},
        {"git://host/r", true},
        {"file:///srv/r.git", true},
        {"git@github.com:o/r.git", true},
        {"/srv/repos/r.git", true},
        {"-oProxyCommand=x", false},
        {"--upload-pack=touch /tmp/x", false},
        {"ext::sh -c touch% /tmp/pwned", false},
        {"fd::17", false},
        {"http://host/r.git", false},
        {"ftp://host/r.git", false},
        {"relative/path", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(!refused_clone_url(url).has_value(), allowed) << url;
}

class GitClone : public RecordedGitTest {
protected:
    void SetUp() override {
        // Building the source repository runs git too, so the record is cleared after it and a
        // test starts from an empty one.
        init_repo(source);
        forget_runs();
    }
    const fs::path source = work() / "source";
};

TEST_F(GitClone, RefusalsStartNoGit) {
    // The known folder is a bare directory with no repository in it: what makes it known is its
    // place in the list passed to clone_repository.
    const fs::path known = work() / "repos" / "a";
    fs::create_directories(known);
    fs::create_symlink(work() / "repos", work() / "repos-link");
    write_file(work() / "full" / ".hidden", "x");
    struct Case {
        std::string url;
        fs::path target;
        std::string kind;
    };
    // The path through repos/b/nope climbs back out: nope/../.. leads to repos, and a/x then lies
    // inside the known repos/a, although neither b nor nope exists. Both bad URLs aim at a free
    // folder, so the URL is the sole ground for refusing them.
    const std::vector<Case> cases{
        {source.string(), work() / "full", "destinationNotEmpty"},
        {source.string(), known / "new", "destinationInsideKnownRepository"},
        {source.string(), known, "destinationInsideKnownRepository"},
        // The same folder reached through a link, and through a part that does not exist yet.
        {source.string(), work() / "repos-link" / "a" / "deep" / "new", "destinationInsideKnownRepository"},
        {source.string(), work() / "repos" / "b" / "nope" / ".." / ".." / "a" / "x",
         "destinationInsideKnownRepository"},
        {"-oProxyCommand=x", work() / "fresh", "cloneFailed"},
        {"ext::sh -c touch% " + (work() / "pwned").string(), work() / "fresh", "cloneFailed"},
    };
    for (const auto& c : cases) {
        // The empty path in the list must not count as a parent of every target: the "full" and
        // "fresh" rows still expect their own kinds of error.
        auto cloned = clone_repository(c.url, c.target, {fs::path(), known});
        ASSERT_FALSE(cloned) << c.target;
        EXPECT_EQ(cloned.error().kind_name(), c.kind) << c.target;
    }
    auto inside = clone_repository(source.string(), known / "new", {known});
    // The message repeats the target as it was given but names the known folder in its canonical
    // form.
    EXPECT_EQ(inside.error().message(), (known / "new").string() + " falls inside " +
                                            fs::canonical(known).string() +
                                            ", which this application already carries; nothing was written.");
    EXPECT_EQ(clone_repository(source.string(), work() / "full", {}).error().message(),
              (work() / "full").string() + " already exists and is not empty; nothing was written.");
    // The record was last cleared in SetUp, so this covers all the calls above, the two made after
    // the loop included.
    EXPECT_EQ(git_runs(), "");
    EXPECT_FALSE(fs::exists(work() / "pwned"));
    EXPECT_FALSE(fs::exists(work() / "fresh"));
}

TEST_F(GitClone, ClonesFromTheNearestExistingFolder) {
    const fs::path known = work() / "repos" / "a";
    fs::create_directories(known);
    // A sibling whose name begins like a known folder's is not inside it; git runs from the target
    // when it exists (empty), else from its nearest existing ancestor.
    const fs::path empty = work() / "repos" / "ab";
    // repos/ab starts with the text of repos/a, so a comparison of plain strings would wrongly put
    // it inside. Comparing whole path parts keeps the two apart.
    fs::create_directories(empty);
    auto cloned = clone_repository(source.string(), empty, {known});
    ASSERT_TRUE(cloned) << cloned.error().message();
    EXPECT_TRUE(cloned->success) << cloned->text;
    EXPECT_TRUE(fs::is_regular_file(empty / "README.md"));
    // Neither new nor deeper exists, so the nearest existing ancestor is repos, and that is the
    // folder expected after -C below.
    const fs::path deep = work() / "repos" / "new" / "deeper";
    ASSERT_TRUE(clone_repository(source.string(), deep, {known}));
    // The whole record is compared, so it also shows that each clone took exactly one git run. The
    // "--" ends the options, which keeps git from reading the URL or the target as one.
    EXPECT_EQ(git_runs(), "-C " + empty.string() + " clone -- " + source.string() + " " + empty.string() +
                              "\n" + "-C " + (work() / "repos").string() + " clone -- " + source.string() +
                              " " + deep.string() + "\n");
    EXPECT_EQ(current_branch(deep), "main");

    // What git refuses comes back as its capture.
    auto failed = clone_repository((work() / "no-such-repo").string(), work() / "failed", {});
    // The call itself succeeds because git was started and answered; the failed clone shows in
    // success, code and text. 128 is the exit status git uses for fatal errors.
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->success);
    EXPECT_EQ(failed->code, 128);
    EXPECT_THAT(failed->text, HasSubstr("no-such-repo"));
}

// A repository whose task branch sits at `base`, and a run folder holding bundles made elsewhere.
class RetakeCarry : public RecordedGitTest {
protected:
    void SetUp() override {
        init_repo(repo);
        // This commit becomes the tip of main, and task is branched from it before anything else
        // happens, so a task branch still at `base` means nothing was carried.
        base = commit_file(repo, "base.txt", "base\n");
        git_ok(repo, {"branch", "task"});
        // The run's clone works on from the base: its bundle carries one commit more.
        git_ok(work(), {"clone", "-q", repo.string(), run_clone.string()});
        git_ok(run_clone, {"config", "user.name", "Run"});
        git_ok(run_clone, {"config", "user.email", "run@example.invalid"});
        git_ok(run_clone, {"checkout", "-q", "-b", "work", "origin/task"});
        ahead = commit_file(run_clone, "run.txt", "the run's work\n");
        fs::create_directories(run / "phase-1");
        // The bundle holds the branch under its full name, refs/heads/work, which is the reference
        // record() gives. The commit `ahead` exists in the clone and the bundle but not yet in
        // repo.
        git_ok(run_clone, {"bundle", "create", (run / "phase-1" / "work.bundle").string(), "work"});
        forget_runs();
    }
    // A record that matches the bundle made in SetUp. Tests copy it and change one field to get a
    // bad one.
    RetakeBundle record() const {
        return {.file = "work.bundle", .phase = "phase-1", .reference = "refs/heads/work", .commit = ahead};
    }
    std::string tip(const std::string& branch) const {
        auto out = git_ok(repo, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch});
        return out.substr(0, out.find('\n'));
    }
    // Compared with "no" rather than "yes", so a git that gives no clear answer counts as a
    // reference left behind and cannot pass for a clean result.
    bool incoming_left() const {
        return git_exit_test(repo, {"rev-parse", "--verify", "--quiet", std::string(retake_incoming_ref)}) !=
               OptionalBool::no;
    }
    // Runs the carry with standard error captured and replaces `log` with what was written.
    // GoogleTest allows one stderr capture at a time, so calls must not be nested. Without a
    // worktree argument the carry gets none.
    Expected<void, NotCarried> carry(const std::string& branch, const RetakeBundle& bundle, std::string& log,
                                     std::optional<fs::path> worktree = {}) {
        ::testing::internal::CaptureStderr();
        auto result = carry_retake_bundle(repo, worktree, branch, run, bundle);
        log = ::testing::internal::GetCapturedStderr();
        return result;
    }

    const fs::path repo = work() / "repo";
    const fs::path run_clone = work() / "run-clone";
    const fs::path run = work() / "runs" / "run-7";
    std::string base, ahead;
};

TEST_F(RetakeCarry, FastForwardsCreatesAndLeavesAloneWhatItMust) {
    std::string log;
    // A fast-forward moves the branch; a second carry finds the commit there already.
    ASSERT_TRUE(carry("task", record(), log)) << log;
    EXPECT_EQ(tip("task"), ahead);
    EXPECT_EQ(log, "");
    ASSERT_TRUE(carry("task", record(), log));
    EXPECT_EQ(tip("task"), ahead);
    // A branch that does not exist is created at the bundle's commit.
    ASSERT_TRUE(carry("fresh", record(), log));
    EXPECT_EQ(tip("fresh"), ahead);
    // A branch that went its own way is left where it is.
    git_ok(repo, {"checkout", "-q", "-b", "diverged", base});
    // `own` and `ahead` are both children of base, so neither contains the other and the branch
    // cannot move forward to the bundle's commit.
    const std::string own = commit_file(repo, "own.txt", "mine\n");
    EXPECT_EQ(carry("diverged", record(), log), std::unexpected(NotCarried::not_a_fast_forward));
    EXPECT_EQ(tip("diverged"), own);
    EXPECT_FALSE(incoming_left());
    // A temporary reference a stopped carry left behind does not stand in the way.
    git_ok(repo, {"update-ref", std::string(retake_incoming_ref), own});
    git_ok(repo, {"branch", "-f", "again", base});
    ASSERT_TRUE(carry("again", record(), log)) << log;
    EXPECT_EQ(tip("again"), ahead);
    EXPECT_FALSE(incoming_left());
    EXPECT_THAT(git_runs(), HasSubstr("fetch --end-of-options " +
                                      fs::canonical(run / "phase-1" / "work.bundle").string() +
                                      " +refs/heads/work:refs/tarnwick/retake/incoming\n"));
}

TEST_F(RetakeCarry, ADirtyWorktreeIsNotTouched) {
    const fs::path worktree = work() / "wt";
    git_ok(repo, {"worktree", "add", "-q", worktree.string(), "task"});
    // An untracked file is enough: `git status --porcelain` lists it, and a listed entry makes the
    // worktree dirty.
    write_file(worktree / "stray.txt", "uncommitted\n");
    forget_runs();
    std::string log;
    EXPECT_EQ(carry("task", record(), log, worktree), std::unexpected(NotCarried::worktree_dirty));
    // The status query is the only run, so the carry stopped before it fetched or touched a
    // reference. The record has to be read before tip(), which runs git itself.
    EXPECT_EQ(git_runs(), "-C " + worktree.string() + " status --porcelain\n");
    EXPECT_EQ(tip("task"), base);
}

TEST_F(RetakeCarry, ABundleThatCannotBeFetchedIsBaseMissingAndDropsTheReference) {
    std::string log;
    auto missing = record();
    // The phase folder exists and the name is well formed, so the record passes the checks and it
    // is git's fetch that fails.
    missing.file = "gone.bundle";
    EXPECT_EQ(carry("task", missing, log), std::unexpected(NotCarried::base_missing));
    EXPECT_THAT(log, ::testing::StartsWith(
                         "[retake] fetching from a bundle failed, so nothing was carried: git error: "
                         "fetching from a bundle: "));
    // One record: git's own lines are part of it.
    EXPECT_EQ(log.find("[retake]", 1), std::string::npos) << log;
    EXPECT_EQ(tip("task"), base);
    // The temporary reference is deleted even though the fetch failed, so no exit from the carry
    // leaves it behind here.
    EXPECT_THAT(git_runs(), HasSubstr("update-ref -d refs/tarnwick/retake/incoming\n"));
    EXPECT_FALSE(incoming_left());
}

TEST_F(RetakeCarry, RecordsThatCouldMisleadGitAreRefusedBeforeAnyFetch) {
    fs::create_directories(work() / "runs" / "elsewhere");
    // A real bundle is put outside the run folder, so the rows that point there cannot be refused
    // merely because the file is missing. The link has a path inside the run folder but resolves
    // outside it, which a check on the path text alone would miss.
    fs::copy_file(run / "phase-1" / "work.bundle", work() / "runs" / "elsewhere" / "work.bundle");
    fs::create_symlink(work() / "runs" / "elsewhere", run / "linked-out");
    struct Case {
        RetakeBundle bundle;
        std::string why;
    };
    // Starts from the good record and changes a single field, so each row has one reason to be
    // refused.
    auto with = [&](auto change) {
        auto changed = record();
        change(changed);
        return changed;
    };
    // The last row is 7 characters of "--stdin" plus 33 letters, 40 in all: the length of a full
    // SHA-1 id, so counting characters would let it through and the characters themselves must be
    // checked. The row before it is hexadecimal but cut to 12 digits.
    const std::vector<Case> cases{
        {with([&](auto& r) { r.reference = "--upload-pack=touch " + (work() / "pwned").string(); }),
         "is not a reference"},
        {with([](auto& r) { r.reference = "refs/heads/work:refs/heads/main"; }), "is not a reference"},
        {with([](auto& r) { r.reference = ""; }), "is not a reference"},
        {with([](auto& r) { r.phase = "../elsewhere"; }), "is not inside the run folder"},
        {with([](auto& r) { r.phase = "linked-out"; }), "is not inside the run folder"},
        {with([&](auto& r) { r.phase = (work() / "runs" / "elsewhere").string(); }),
         "is not inside the run folder"},
        {with([](auto& r) { r.file = ""; }), "names no bundle file"},
        {with([](auto& r) { r.commit = r.commit.substr(0, 12); }), "is not a commit id"},
        {with([](auto& r) { r.commit = "--stdin" + std::string(33, 'a'); }), "is not a commit id"},
    };
    for (const auto& c : cases) {
        std::string log;
        // A failed fetch gives base_missing too, so the log text is what tells a refused record
        // from a bundle git could not read.
        EXPECT_EQ(carry("task", c.bundle, log), std::unexpected(NotCarried::base_missing)) << c.why;
        EXPECT_THAT(log, HasSubstr("[retake] the bundle record was refused, so nothing was carried: "));
        EXPECT_THAT(log, HasSubstr(c.why));
    }
    EXPECT_EQ(tip("task"), base);
    // Only fetches are ruled out: tip() has just run git, so the record is not empty by now.
    EXPECT_THAT(git_runs(), ::testing::Not(HasSubstr("fetch")));
    EXPECT_FALSE(fs::exists(work() / "pwned"));
    EXPECT_EQ(not_carried_name(NotCarried::not_a_fast_forward), "not_a_fast_forward");
}

}  // namespace
}  // namespace tarnwick::git
