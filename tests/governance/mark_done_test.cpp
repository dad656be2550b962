// Marking a task done on a gov/done-<task> branch of its own, cut from the trunk (master here), through
// the command and through the chain with fake operations: the outcomes, the worktree and branch left
// or retired, and the thread's own worktree never touched.
#include "governance/mark_done.h"

#include <gmock/gmock.h>

#include "git/worktree.h"
#include "governance/delivery_fixture.h"

namespace tarnwick::governance {
namespace {

using namespace testing;
using ::testing::HasSubstr;

class MarkDone : public DeliveryCommandTest {
protected:
    json done_args(const std::string& task = "T1") const { return {{"threadId", "t1"}, {"taskId", task}}; }
    // The folder is the branch name with '/' turned into '-', so gov/done-T1 lives in gov-done-T1.
    fs::path done_tree(const std::string& folder = "gov-done-T1") const {
        return work() / ".worktrees" / "gov" / folder;
    }
    bool local_branch(const std::string& branch) const {
        // The full refs/heads/ name keeps a tag or a remote-tracking branch of the same name from
        // counting as a local one.
        return git::git_exits_zero(main(), {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch});
    }
    // The thread's own worktree, which marking done never touches.
    std::string own_state() const {
        // The commit plus the porcelain status, untracked files one by one: a new commit, a staged
        // change or an added file each alter this text.
        return head(root_dir()) + git_ok(root_dir(), {"status", "--porcelain", "--untracked-files=all"});
    }
};

TEST_F(MarkDone, AChangedFileIsCommittedFromTheTrunkPublishedAndProposed) {
    // Uncommitted work in the thread's tree. It must stay out of the done commit and be there
    // unchanged at the end.
    write_file(root_dir() / "src" / "mine.txt", "the thread's own work\n");
    const std::string own = own_state();
    tool_.put("task-status.out", R"({"changed":true,"file":"features/F/tasks.yaml"})");
    tool_.put("task-status.writes", "features/F/tasks.yaml");

    auto got = answer("governance_task_done", done_args());
    ASSERT_TRUE(got.ok) << got.json_text;
    EXPECT_EQ(got.json_text,
              R"({"branch":"gov/done-T1","outcome":"proposed","proposal":"https://example.invalid/pr/7"})");
    ASSERT_TRUE(origin_has("gov/done-T1"));
    const std::string tip = origin_tip("gov/done-T1");
    EXPECT_EQ(subject_of(tip), "gov: T1 -> done  [T1]");
    EXPECT_EQ(files_of(tip), (std::vector<std::string>{"features/F/tasks.yaml"}));
    // The parent of the tip is the trunk's tip, so the branch carries exactly one commit on top of
    // master.
    EXPECT_EQ(without_line_end(git_ok(main(), {"rev-parse", tip + "^"})), origin_tip("master"))
        << "cut from master";
    // The engine is pointed at the done worktree with -d, not at the thread's own, which is how
    // the thread's files stay out of reach.
    EXPECT_EQ(tool_.args("task-status"),
              (std::vector<std::string>{"task-status", "--id", "T1", "--set", "done", "-d",
                                        done_tree().string(), "--json"}));
    // The proposal ran inside the done worktree, so that tree has to exist until the proposal is
    // made and can be retired only afterwards.
    EXPECT_EQ(without_line_end(read_file(root() / "gh-cwd")), done_tree().string());
    EXPECT_FALSE(fs::exists(done_tree())) << "retired";
    EXPECT_FALSE(local_branch("gov/done-T1"));
    EXPECT_EQ(own_state(), own);
}

// With `changed` false there is nothing to commit, so the chain answers alreadyDone with a null
// proposal and removes the tree and branch it had cut. An engine that exits with a code cleans up
// the same way but is reported as a failure.
TEST_F(MarkDone, AnEngineThatChangedNothingLeavesNoWorktreeOrBranch) {
    tool_.put("task-status.out", R"({"changed":false,"file":""})");
    EXPECT_EQ(answer("governance_task_done", done_args()).json_text,
              R"({"branch":"gov/done-T1","outcome":"alreadyDone","proposal":null})");
    EXPECT_FALSE(fs::exists(done_tree()));
    EXPECT_FALSE(local_branch("gov/done-T1"));
    EXPECT_FALSE(origin_has("gov/done-T1"));
    EXPECT_FALSE(fs::exists(root() / "gh-argv")) << "nothing proposed";

    // A task id with '/' keeps it in the branch and turns it into '-' in the folder.
    tool_.put("task-status.exit", "4");
    tool_.put("task-status.err", "no such task");
    auto refused = failure("governance_task_done", done_args("F/T2"));
    EXPECT_EQ(refused["kind"], "taskDoneEngine");
    EXPECT_EQ(refused["data"]["code"], 4);
    // The output holds the command line first and then what the tool printed. The -d argument
    // shows the folder form, while --id keeps the slash.
    EXPECT_THAT(refused["data"]["output"].get<std::string>(),
                HasSubstr("--id F/T2 --set done -d " + done_tree("gov-done-F-T2").string() + " --json\n"));
    EXPECT_THAT(refused["data"]["output"].get<std::string>(), ::testing::EndsWith("\nno such task"));
    EXPECT_FALSE(fs::exists(done_tree("gov-done-F-T2")));
    EXPECT_FALSE(local_branch("gov/done-F/T2"));
}

TEST_F(MarkDone, WithoutTheEngineNothingRunsAndTheTreeIsRetired) {
    engine_on_path(false);
    auto refused = failure("governance_task_done", done_args());
    EXPECT_EQ(refused["kind"], "taskDoneEngine");
    // Null, not a number: the engine never ran, so there is no exit code. This tells a missing
    // engine apart from one that refused, such as the exit with 4 above.
    EXPECT_EQ(refused["data"]["code"], nullptr);
    EXPECT_EQ(refused["data"]["output"],
              "quorrel task-status: not installed, so the task was left as it was");
    EXPECT_EQ(refused["message"],
              "the engine did not record that task as done (it exited without a code). It said: quorrel "
              "task-status: "
              "not installed, so the task was left as it was");
    EXPECT_FALSE(fs::exists(done_tree()));
    EXPECT_FALSE(local_branch("gov/done-T1"));
    EXPECT_TRUE(tool_.calls().empty());
}

TEST_F(MarkDone, AFailedPushKeepsTheWorktreeAndNamesIt) {
    tool_.put("task-status.out", R"({"changed":true,"file":"features/F/tasks.yaml"})");
    tool_.put("task-status.writes", "features/F/tasks.yaml");
    // A pre-receive hook that exits non-zero makes the origin reject the push after the commit was
    // made locally. Git ignores a hook that is not executable, hence the chmod that follows.
    write_file(origin() / "hooks" / "pre-receive", "#!/bin/sh\necho 'refused by the origin' >&2\nexit 1\n");
    ::chmod((origin() / "hooks" / "pre-receive").c_str(), 0755);
    auto stopped = failure("governance_task_done", done_args());
    // Once the commit exists, a failure is taskDoneStopped with the step and the worktree, not a
    // plain gitError, so the caller learns where the unfinished work is.
    EXPECT_EQ(stopped["kind"], "taskDoneStopped");
    EXPECT_EQ(stopped["data"]["step"], "push");
    EXPECT_EQ(stopped["data"]["worktree"], done_tree().string());
    EXPECT_THAT(
        stopped["message"].get<std::string>(),
        HasSubstr(
            "the «mark done» chain stopped at the push step and nothing was undone. It said: git error: "
            "publishing the branch: "));
    // Tree, branch and commit all stay, because the commit exists nowhere but here.
    EXPECT_TRUE(fs::exists(done_tree()));
    EXPECT_TRUE(local_branch("gov/done-T1"));
    EXPECT_EQ(subject_of("gov/done-T1"), "gov: T1 -> done  [T1]");

    // A second call while the tree is there fails at the worktree, as git says.
    auto again = failure("governance_task_done", done_args());
    // The kept branch and folder are in the way of a new worktree. The call ends before anything
    // is committed, so the error is the plain git one.
    EXPECT_EQ(again["kind"], "gitError");
    EXPECT_THAT(again["message"].get<std::string>(), HasSubstr("creating a worktree for 'gov/done-T1'"));
}

// A thread's worktree whose `.git` file now leads into another clone: nothing is fetched into it,
// no done branch or worktree is made there, nothing is pushed from it.
TEST_F(MarkDone, AThreadWorktreeWhoseGitFileLeadsIntoAnotherCloneWritesNothingThere) {
    tool_.put("task-status.out", R"({"changed":true,"file":"features/F/tasks.yaml"})");
    tool_.put("task-status.writes", "features/F/tasks.yaml");
    const tarnwick::testing::AnotherClone victim(work(), work() / "seed");
    // With this ref gone, a fetch run in the clone by mistake would bring it back, so even a fetch
    // would leave a trace.
    git_ok(victim.clone, {"update-ref", "-d", "refs/remotes/origin/master"});
    tarnwick::testing::lead_checkout_into(root_dir(), work() / "elsewhere", victim.clone);
    const std::string before = victim.state();

    auto refused = failure("governance_task_done", done_args());
    EXPECT_EQ(refused["kind"], "gitError");
    // The refusal names the fetch, which comes before the worktree, the engine and the push, so
    // none of those steps is reached.
    EXPECT_THAT(refused["message"].get<std::string>(),
                HasSubstr("fetching origin: the git folder of " + root_dir().string() + " is " +
                          (work() / "elsewhere").string() + " (its .git file), outside it"));
    EXPECT_EQ(victim.state(), before);
    EXPECT_FALSE(fs::exists(done_tree()));
    EXPECT_FALSE(fs::exists(root() / "gh-argv")) << "nothing proposed";
}

// The chain itself, with the mark-done step and the proposal maker as fakes.
class DoneChain : public DeliveryTest {
protected:
    // Runs the chain without engine or `gh`. The mark-done fake answers the given outcome and
    // writes its file into the worktree it receives, but only when `changed` is set; the proposal
    // fake answers an address or an error.
    Result<DoneResult> run(const MarkDoneOutcome& outcome, bool proposal_fails = false) {
        return mark_task_done(
            root_dir(), "T1", [] { return std::optional<std::string>("origin/master"); },
            [&](const fs::path& worktree, std::string_view task) {
                EXPECT_EQ(task, "T1");
                if (outcome.changed) write_file(worktree / outcome.file, "status: done\n");
                return outcome;
            },
            [&](const fs::path&) -> Result<std::string> {
                if (proposal_fails)
                    return std::unexpected(errors::git_error("creating the pull request: forbidden"));
                return std::string("https://example.invalid/pr/8");
            });
    }
    fs::path done_tree() const { return work() / ".worktrees" / "gov" / "gov-done-T1"; }
};

TEST_F(DoneChain, TheProposalsFailureAndAFileGitWillNotAdd) {
    // By the time the proposal fails the commit is on the origin, so the local tree can go:
    // `worktree` is null here, where a failed push names the folder.
    auto unproposed =
        run({.output = "ok", .exit_code = 0, .changed = true, .file = "features/F/tasks.yaml"}, true);
    ASSERT_FALSE(unproposed);
    EXPECT_EQ(unproposed.error().kind_name(), "taskDoneStopped");
    EXPECT_EQ(unproposed.error().data()["step"], "proposal");
    EXPECT_EQ(unproposed.error().data()["worktree"], nullptr) << "the tree was retired";
    EXPECT_EQ(unproposed.error().data()["message"], "git error: creating the pull request: forbidden");
    EXPECT_TRUE(origin_has("gov/done-T1")) << "the push stays";
    EXPECT_FALSE(fs::exists(done_tree()));

    // Removes what the first run published, so the second starts from an origin without the
    // branch.
    git_ok(origin(), {"branch", "-D", "gov/done-T1"});
    // Relative to the worktree, this path lands beside it, and git refuses to add a file outside
    // its work tree. Nothing was committed, so the tree is removed and the error is a gitError.
    auto unadded = run({.output = "ok", .exit_code = 0, .changed = true, .file = "../outside.txt"});
    ASSERT_FALSE(unadded);
    EXPECT_EQ(unadded.error().kind_name(), "gitError");
    EXPECT_THAT(unadded.error().message(), HasSubstr("adding the file"));
    EXPECT_FALSE(fs::exists(done_tree()));

    // The callables are empty, so the refusal has to come from the path alone, before any of them
    // is called.
    EXPECT_EQ(mark_task_done("/w", "T1", {}, {}, {}).error().message(),
              "git error: /w is not inside a workspace of worktrees");
    // Three levels are dropped from /a/b/c/d, leaving /a; then come .worktrees, the repository's
    // folder name, and the branch with both slashes replaced.
    EXPECT_EQ(worktree_path_in_workspace("/a/b/c/d", "/x/repo", "gov/done-a/b"),
              fs::path("/a/.worktrees/repo/gov-done-a-b"));
}

}  // namespace
}  // namespace tarnwick::governance
