// The commit, merge and push operations against a local bare origin, with the real git.
#include "git/flows.h"

#include <gmock/gmock.h>

#include <functional>
#include <thread>

#include "git/queries.h"
#include "git/text.h"
#include "git/worktree.h"
#include "git_fixture.h"

namespace tarnwick::git {
namespace {

using tarnwick::testing::commit_file;
using tarnwick::testing::git_ok;
using tarnwick::testing::init_repo;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Kind = PublishStepEvent::Kind;

// Without a newline, find gives npos and substr keeps the whole text, so "abc\n" and "abc" both
// give "abc".
std::string first_line_of(const std::string& text) { return text.substr(0, text.find('\n')); }

// A clone ("dev") of a bare origin whose main has one commit.
class GitFlows : public tarnwick::testing::GitTest {
protected:
    // The bare origin is cloned from a seed and dev from that origin, so dev starts on main with
    // its `origin` remote pointing at origin.git and main already tracking it.
    void SetUp() override {
        const fs::path seed = work() / "seed";
        init_repo(seed);
        git_ok(work(), {"clone", "-q", "--bare", seed.string(), origin.string()});
        git_ok(work(), {"clone", "-q", origin.string(), dev.string()});
        // A clone does not copy the source's own configuration, so the seed's identity is not here
        // and has to be set again before dev can commit.
        git_ok(dev, {"config", "user.name", "Dev"});
        git_ok(dev, {"config", "user.email", "dev@example.invalid"});
    }
    // rev-parse ends its answer with a newline; cutting it lets the id be compared with what
    // commit_file and commit_and_read_head return.
    std::string head(const fs::path& folder) const {
        return first_line_of(git_ok(folder, {"rev-parse", "HEAD"}));
    }
    // Reads the branch in the bare repository itself, not dev's remote-tracking copy, so a match
    // proves that the push arrived. A branch the origin lacks fails the test inside git_ok.
    std::string origin_tip(const std::string& branch) const {
        return first_line_of(git_ok(origin, {"rev-parse", "refs/heads/" + branch}));
    }
    // git keeps MERGE_HEAD while a merge is unfinished and removes it on commit or abort, so false
    // after a clash means that nothing is left half merged.
    bool merging() const { return fs::exists(dev / ".git" / "MERGE_HEAD"); }
    // Commits on origin's main through a second clone.
    std::string commit_on_origin(const std::string& name, const std::string& content) {
        const fs::path other = work() / "other";
        // The clone is made on the first call and reused by later calls in the same test, so it
        // starts from whatever origin's main held at that first call.
        if (!fs::exists(other)) {
            git_ok(work(), {"clone", "-q", origin.string(), other.string()});
            git_ok(other, {"config", "user.name", "Other"});
            git_ok(other, {"config", "user.email", "other@example.invalid"});
        }
        // Main may have moved on the origin since this clone last saw it. Without catching up
        // first, the push below would be rejected as not a fast-forward.
        git_ok(other, {"pull", "-q", "--ff-only"});
        const std::string id = commit_file(other, name, content);
        git_ok(other, {"push", "-q", "origin", "main"});
        return id;
    }

    // These initialisers run while the fixture is constructed, before SetUp, so work() must
    // already have an answer by then.
    const fs::path origin = work() / "origin.git";
    const fs::path dev = work() / "dev";
};

TEST_F(GitFlows, BlankMessagesCommitNothingAndLeadingSpacesStay) {
    write_file(dev / "a.txt", "a\n");
    // Staged first, so that the refusals below can come from the message alone and not from an
    // empty index. The same staged file is what the "  indented" commit later records.
    git_ok(dev, {"add", "a.txt"});
    const std::string before = head(dev);
    for (const std::string message : {"", "   ", "\n\t"}) {
        EXPECT_EQ(git_commit(dev, message).error().kind_name(), "emptyMessage");
        EXPECT_EQ(commit_and_read_head(dev, message).error().message(),
                  "the commit message is empty; nothing was committed");
    }
    EXPECT_EQ(head(dev), before);
    auto id = commit_and_read_head(dev, "  indented");
    ASSERT_TRUE(id) << id.error().message();
    EXPECT_EQ(*id, head(dev));
    // %B prints the message with its own newline and log adds another, hence two. The leading
    // spaces survive because git's message cleanup trims line ends and blank edge lines, not
    // indentation.
    EXPECT_EQ(git_ok(dev, {"log", "-1", "--format=%B"}), "  indented\n\n");
    // The index now equals HEAD, so git itself refuses; this covers a failure reported by git, as
    // opposed to the message check made above.
    auto nothing = git_commit(dev, "again");
    ASSERT_FALSE(nothing);
    EXPECT_THAT(nothing.error().message(), ::testing::StartsWith("git error: committing: "));
}

TEST_F(GitFlows, UnstagingTakesOneFileInsideTheRoot) {
    // Each pair is a path and the reason that goes into the error text. Backslash and drive forms
    // count as leaving the root on every platform, even "a\..\b", which would come back to "b" if
    // its backslashes were separators. "a/../../b" enters a, returns to the root and then climbs
    // past it.
    const std::vector<std::pair<std::string, std::string>> refused{
        {"", "no file was named"},
        {"   ", "no file was named"},
        {".", "'.' is every file in the root, and this gesture takes one"},
        {"./", "'.' is every file in the root, and this gesture takes one"},
        {"/etc/passwd", "it leaves the root"},
        {"\\x", "it leaves the root"},
        {"C:\\x", "it leaves the root"},
        {"a/../../b", "it leaves the root"},
        {"a\\..\\b", "it leaves the root"},
    };
    for (const auto& [path, reason] : refused) {
        auto answer = unstage_file(dev, path);
        ASSERT_FALSE(answer) << path;
        EXPECT_EQ(answer.error().message(), "'" + path + "' is not one file inside " + dev.string() + ": " +
                                                reason + ". Nothing was touched.");
    }
    write_file(dev / "a" / "b.txt", "b\n");
    ASSERT_TRUE(git_add_file(dev, "a/b.txt"));
    EXPECT_EQ(git_ok(dev, {"diff", "--cached", "--name-only"}), "a/b.txt\n");
    // A dot inside a longer path is accepted and names the same file, unlike a bare ".". The file
    // was new, so unstaging drops it from the index altogether and the diff is empty, while the
    // file stays on disk to be added again.
    ASSERT_TRUE(unstage_file(dev, "a/./b.txt"));
    EXPECT_EQ(git_ok(dev, {"diff", "--cached", "--name-only"}), "");
    ASSERT_TRUE(git_add_file_locked(dev, "a/b.txt"));
    EXPECT_EQ(git_ok(dev, {"diff", "--cached", "--name-only"}), "a/b.txt\n");
}

TEST_F(GitFlows, PublishingAndPushingBranches) {
    git_ok(dev, {"checkout", "-q", "-b", "feat"});
    commit_file(dev, "f.txt", "f\n");
    // The branch has no upstream yet; publishing has to create it on the origin and also record it
    // as the upstream, which the two checks below test separately.
    ASSERT_TRUE(publish_branch(dev, "feat"));
    EXPECT_EQ(origin_tip("feat"), head(dev));
    EXPECT_EQ(tracks_upstream(dev, "feat"), OptionalBool::yes);
    commit_file(dev, "g.txt", "g\n");
    // feat has an upstream by now, so plain "push" is enough. "other" further down has none and
    // gets the long form, even though no such branch exists in dev.
    EXPECT_EQ(push_arguments(dev, "feat"), std::vector<std::string>{"push"});
    ASSERT_TRUE(push_branch(dev, "feat"));
    EXPECT_EQ(origin_tip("feat"), head(dev));

    // A stored name that a refspec would read as a forced push of main pushes a branch of that name.
    const std::string main_before = origin_tip("main");
    // The branch starts at feat, the commit dev is on, so a push that went to main instead would
    // move main's tip away from main_before.
    git_ok(dev, {"branch", "+main", "feat"});
    ASSERT_TRUE(publish_branch_locked(dev, "+main"));
    EXPECT_EQ(origin_tip("+main"), head(dev));
    EXPECT_EQ(origin_tip("main"), main_before);
    // The full refs/heads/ name keeps a leading "+" from being read as refspec syntax, as nothing
    // stands before it but the prefix; --end-of-options does the same for a leading "-".
    EXPECT_EQ(push_arguments(dev, "other"),
              (std::vector<std::string>{"push", "--set-upstream", "--end-of-options", "origin",
                                        "refs/heads/other"}));

    const std::string tip = commit_on_origin("o.txt", "o\n");
    ASSERT_TRUE(fetch_origin(dev));
    EXPECT_EQ(first_line_of(git_ok(dev, {"rev-parse", "origin/main"})), tip);
    // Nothing exists at the new address, so the fetch fails. This comes last because no later push
    // or fetch in this test could reach the origin.
    git_ok(dev, {"remote", "set-url", "origin", (work() / "nowhere").string()});
    auto failed = fetch_origin(dev);
    ASSERT_FALSE(failed);
    EXPECT_THAT(failed.error().message(), ::testing::StartsWith("git error: fetching origin: "));
}

TEST_F(GitFlows, MergingATaskBranchRefusesThenMergesOrAborts) {
    // dev-branch and task-clash each add shared.txt with different content from the same main,
    // which git cannot merge. task-ok adds a file of its own and merges without a clash. The setup
    // ends on task-clash, which is the branch the first refusal names.
    git_ok(dev, {"checkout", "-q", "-b", "dev-branch"});
    commit_file(dev, "shared.txt", "development\n");
    git_ok(dev, {"checkout", "-q", "-b", "task-ok", "main"});
    commit_file(dev, "task.txt", "task\n");
    git_ok(dev, {"checkout", "-q", "-b", "task-clash", "main"});
    commit_file(dev, "shared.txt", "task's own\n");

    // On another branch, detached, with an untracked file: refused before anything changes.
    auto elsewhere = merge_task_branch(dev, "dev-branch", "task-ok");
    EXPECT_EQ(elsewhere.error().message(), "the task's branch was not merged into 'dev-branch': " +
                                               dev.string() + " is on 'task-clash'. Nothing was touched.");
    git_ok(dev, {"checkout", "-q", "--detach", "dev-branch"});
    EXPECT_THAT(merge_task_branch(dev, "dev-branch", "task-ok").error().message(),
                HasSubstr(dev.string() + " has a detached HEAD."));
    git_ok(dev, {"checkout", "-q", "dev-branch"});
    write_file(dev / "stray.txt", "x\n");
    auto dirty = merge_task_branch(dev, "dev-branch", "task-ok");
    EXPECT_EQ(dirty.error().kind_name(), "developmentMergeRefused");
    // The error's data holds absolute paths, whereas the clash message further down names files
    // relative to the worktree.
    EXPECT_EQ(dirty.error().data()["paths"], nlohmann::json::array({(dev / "stray.txt").string()}));
    // Removed so that the next failure comes from git looking up the branch and not from the check
    // for uncommitted changes.
    fs::remove(dev / "stray.txt");

    // A name git could read as an option is a branch name, and git finds no such branch.
    const std::string before = head(dev);
    auto optionish = merge_task_branch(dev, "dev-branch", "--squash");
    ASSERT_FALSE(optionish);
    EXPECT_EQ(optionish.error().kind_name(), "gitError");
    EXPECT_EQ(head(dev), before);

    auto clash = merge_task_branch(dev, "dev-branch", "task-clash");
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().message(),
              "merging the task's branch clashed in: shared.txt. The merge was aborted and the development "
              "worktree is as it was.");
    // The abort is checked three ways: HEAD has not moved, no merge is pending, and shared.txt has
    // its old text without conflict markers.
    EXPECT_EQ(head(dev), before);
    EXPECT_FALSE(merging());
    EXPECT_EQ(read_file(dev / "shared.txt"), "development\n");

    ASSERT_TRUE(merge_task_branch(dev, "dev-branch", "task-ok"));
    // The line holds the commit's id and those of its parents, each 40 hex digits plus a space or
    // the final newline. Two parents give 3 * 41 = 123 characters; an ordinary commit with one
    // parent would give 82.
    EXPECT_EQ(git_ok(dev, {"rev-list", "--parents", "-n", "1", "HEAD"}).size(), 3 * 41) << "a merge commit";
    EXPECT_TRUE(fs::exists(dev / "task.txt"));
}

TEST_F(GitFlows, MergingTheOriginTrunkTellsWhetherHeadMoved) {
    git_ok(dev, {"checkout", "-q", "-b", "gov"});
    // gov was just created at the tip of main, so there is nothing to merge and the answer is a
    // successful false, not an error.
    auto unchanged = merge_origin_trunk(dev, "origin/main");
    ASSERT_TRUE(unchanged) << unchanged.error().message();
    EXPECT_FALSE(*unchanged);
    commit_on_origin("new.txt", "new\n");
    // No fetch comes before this call, so merge_origin_trunk has to fetch the new commit itself.
    // The bring_trunk_in tests, in contrast, call fetch_origin first. Comparing the result with
    // true also fails if it holds an error.
    EXPECT_EQ(merge_origin_trunk(dev, "origin/main"), true);
    EXPECT_TRUE(fs::exists(dev / "new.txt"));

    // Both sides add both.txt independently with different text, so there is no common version to
    // merge from and git reports a clash.
    commit_file(dev, "both.txt", "governance\n");
    commit_on_origin("both.txt", "trunk\n");
    const std::string before = head(dev);
    auto clash = merge_origin_trunk(dev, "origin/main");
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().message(),
              "merging origin/main clashed in: both.txt. The merge was aborted and the governance worktree "
              "is as it was.");
    EXPECT_EQ(head(dev), before);
    EXPECT_FALSE(merging());
}

TEST_F(GitFlows, BringingTheTrunkInKeepsTheBranchSideAndNamesTheClashes) {
    // The common version must reach the origin before either side edits it. Both then change line
    // two, which gives a clash inside one file, while trunk-only.txt shows that the trunk's other
    // changes still come in.
    commit_file(dev, "model.txt", "one\ntwo\nthree\n");
    git_ok(dev, {"push", "-q", "origin", "main"});
    git_ok(dev, {"checkout", "-q", "-b", "gov"});
    commit_file(dev, "model.txt", "one\nTWO (governance)\nthree\n");
    commit_on_origin("model.txt", "one\ntwo (trunk)\nthree\n");
    commit_on_origin("trunk-only.txt", "t\n");
    ASSERT_TRUE(fetch_origin(dev));

    // Blank text and anything starting with "-" is refused as a reference, so it cannot reach git
    // as an option such as -X.
    for (const std::string bad : {"", "  ", "-X", "--upload-pack=x"}) {
        auto refused = bring_trunk_in(dev, bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(),
                  "git error: bringing the trunk in: '" + bad + "' is not a reference");
    }
    write_file(dev / "loose.txt", "x\n");
    // git reports a wholly untracked folder as one entry, so the message names "sub/" and not the
    // file in it.
    write_file(dev / "sub" / "loose2.txt", "x\n");
    auto dirty = bring_trunk_in(dev, "origin/main");
    EXPECT_EQ(dirty.error().message(),
              "the governance worktree has uncommitted changes in: loose.txt, sub/. It was not "
              "refreshed and nothing was touched.");
    fs::remove(dev / "loose.txt");
    fs::remove_all(dev / "sub");
    // Changes under .agent/ do not count.
    write_file(dev / ".agent" / "notes.md", "mine\n");

    auto brought = bring_trunk_in(dev, "origin/main");
    ASSERT_TRUE(brought) << brought.error().message();
    EXPECT_EQ(brought->trunk, "origin/main");
    // A clash settled in the branch's favour is still reported: model.txt keeps the branch's line,
    // and its name here is how the caller learns that the trunk's edit to it was dropped.
    EXPECT_THAT(brought->clashes, ElementsAre("model.txt"));
    EXPECT_TRUE(brought->changed);
    EXPECT_EQ(read_file(dev / "model.txt"), "one\nTWO (governance)\nthree\n");
    EXPECT_TRUE(fs::exists(dev / "trunk-only.txt"));
    // Comparing the dumped text fixes the key order too. A plain nlohmann::json sorts its keys and
    // would put "changed" first.
    EXPECT_EQ(to_json(*brought).dump(), R"({"trunk":"origin/main","clashes":["model.txt"],"changed":true})");

    // The first call made the trunk's tip part of the branch's history, so nothing is left to
    // merge. model.txt still differs from the trunk's text, yet it is not listed again.
    auto again = bring_trunk_in(dev, "origin/main");
    ASSERT_TRUE(again);
    EXPECT_THAT(again->clashes, IsEmpty());
    EXPECT_FALSE(again->changed);

    git_ok(dev, {"checkout", "-q", "--detach"});
    EXPECT_EQ(bring_trunk_in(dev, "origin/main").error().kind_name(), "governanceRefreshDetached");
}

TEST_F(GitFlows, ATrunkClashThatTheBranchSideCannotSettleIsAborted) {
    // v1 is pushed before gov branches off, so the trunk's deletion and the branch's edit start
    // from the same version.
    commit_file(dev, "doomed.txt", "v1\n");
    git_ok(dev, {"push", "-q", "origin", "main"});
    git_ok(dev, {"checkout", "-q", "-b", "gov"});
    commit_file(dev, "doomed.txt", "v2 on the branch\n");
    // The trunk deletes what the branch changed: no side of a hunk settles that.
    const fs::path other = work() / "deleter";
    git_ok(work(), {"clone", "-q", origin.string(), other.string()});
    // This clone has no identity configured, so one is passed on each command line.
    git_ok(other, {"-c", "user.name=o", "-c", "user.email=o@o", "rm", "-q", "doomed.txt"});
    git_ok(other, {"-c", "user.name=o", "-c", "user.email=o@o", "commit", "-q", "-m", "delete"});
    git_ok(other, {"push", "-q", "origin", "main"});
    ASSERT_TRUE(fetch_origin(dev));
    const std::string before = head(dev);
    // Unlike the content clash in the previous test, this one is an error and not a result listing
    // clashes, and the merge is undone as a whole.
    auto unresolved = bring_trunk_in(dev, "origin/main");
    ASSERT_FALSE(unresolved);
    EXPECT_EQ(unresolved.error().message(),
              "bringing the trunk in left unmerged paths that taking the branch's side does not resolve: "
              "doomed.txt. "
              "The merge was aborted and the governance worktree is as it was.");
    EXPECT_EQ(head(dev), before);
    EXPECT_FALSE(merging());
}

TEST(GitFlowHelpers, MergeTreeOutputAndAgentPaths) {
    // The two lengths of a git object id in hex: 40 digits for SHA-1 and 64 for SHA-256. Capital
    // digits are accepted as well.
    const std::string tree40(40, 'a'), tree64(64, 'F');
    struct Case {
        std::string output;
        std::optional<std::vector<std::string>> clashes;
    };
    // The first line must be a full tree id, then file names follow up to a blank line; the
    // messages after it are ignored, repeated names are listed once and a trailing "\r" is cut. An
    // empty list means a merge without clashes, while nullopt means the output could not be read,
    // as with an id of 39 digits.
    const std::vector<Case> cases{
        {tree40 + "\na.txt\nb.txt\na.txt\n\nAuto-merging a.txt\nCONFLICT (content)\n",
         std::vector<std::string>{"a.txt", "b.txt"}},
        {tree64 + "\r\nwith space.txt\r\n", std::vector<std::string>{"with space.txt"}},
        {tree40 + "\n", std::vector<std::string>{}},
        {"not a tree\na.txt\n", std::nullopt},
        {std::string(39, 'a') + "\na.txt\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(merge_tree_clashes(c.output), c.clashes) << c.output;

    // Just the .agent directly under the folder is dropped, with all it contains. The match is on
    // the whole name and place, so .agents, a/.agent and a .agent under another root stay.
    const fs::path folder = "/w/gov";
    EXPECT_EQ(drop_agent_paths({folder / ".agent", folder / ".agent/", folder / ".agent/x/y",
                                folder / ".agents", folder / "a/.agent", "/elsewhere/.agent"},
                               folder),
              (std::vector<fs::path>{folder / ".agents", folder / "a/.agent", "/elsewhere/.agent"}));
}

// stage_commit_push with every event it sends kept.
class StageCommitPush : public GitFlows {
protected:
    Result<PublishOutcome> publish(const fs::path& folder, std::optional<std::string> message, bool stage,
                                   const std::string& branch) {
        // Emptied on each call, so the checks that follow see the events of the latest run and not
        // those of an earlier one in the same test.
        events.clear();
        return stage_commit_push(folder, message, stage, branch,
                                 [&](PublishStepEvent e) { events.push_back(e); });
    }
    // The events without the output pieces, whose text is git's.
    std::vector<PublishStepEvent> steps() const {
        std::vector<PublishStepEvent> out;
        for (const auto& e : events)
            if (e.kind != Kind::output) out.push_back(e);
        return out;
    }
    // Joins the pieces before searching, since a phrase from git may be split between two events.
    std::string output() const {
        std::string out;
        for (const auto& e : events)
            if (e.kind == Kind::output) out += e.text;
        return out;
    }
    std::vector<PublishStepEvent> events;
};

TEST_F(StageCommitPush, NothingToStageOrCommitStillPushes) {
    git_ok(dev, {"checkout", "-q", "-b", "pub"});
    // With nothing staged a missing message is no error: the commit step is skipped and the
    // existing HEAD is pushed.
    auto outcome = publish(dev, std::nullopt, false, "pub");
    ASSERT_TRUE(outcome) << outcome.error().message();
    // A skipped step sends one event with its reason, while a step that runs sends started and
    // finished, the latter with the exit code. The command text is shorter than what
    // push_arguments gives for an untracked branch: it leaves out --end-of-options and
    // refs/heads/.
    EXPECT_EQ(steps(), (std::vector<PublishStepEvent>{
                           {Kind::skipped, "stage", "nothing to stage"},
                           {Kind::skipped, "commit", "nothing staged to commit"},
                           {Kind::started, "push", "git push --set-upstream origin pub"},
                           {Kind::finished, "push", "", 0},
                       }));
    // git push writes its summary of refs to standard error, so the output events must carry that
    // stream as well.
    EXPECT_THAT(output(), HasSubstr("pub -> pub"));
    EXPECT_EQ(outcome->commit, head(dev));
    EXPECT_EQ(origin_tip("pub"), head(dev));
    EXPECT_EQ(to_json(*outcome).dump(), R"({"commit":")" + head(dev) + R"(","ok":true})");

    // Now tracked: a plain push, and a staged change is committed with its message.
    write_file(dev / "n.txt", "n\n");
    outcome = publish(dev, "add n", true, "pub");
    ASSERT_TRUE(outcome) << outcome.error().message();
    // The message appears in the command text without quotes, so this text is for showing and
    // cannot be run again as a shell command.
    EXPECT_EQ(steps(), (std::vector<PublishStepEvent>{
                           {Kind::started, "stage", "git add -A"},
                           {Kind::finished, "stage", "", 0},
                           {Kind::started, "commit", "git commit -m add n"},
                           {Kind::finished, "commit", "", 0},
                           {Kind::started, "push", "git push"},
                           {Kind::finished, "push", "", 0},
                       }));
    EXPECT_EQ(origin_tip("pub"), head(dev));
    EXPECT_EQ(git_ok(dev, {"log", "-1", "--format=%s"}), "add n\n");
}

TEST_F(StageCommitPush, AStagedChangeWithoutAMessageIsRefusedAfterStaging) {
    write_file(dev / "n.txt", "n\n");
    // A missing message and a blank one are treated alike. The second round finds n.txt already
    // staged, and staging still runs and succeeds.
    for (const auto& message : {std::optional<std::string>(), std::optional<std::string>("  ")}) {
        auto outcome = publish(dev, message, true, "main");
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().kind_name(), "emptyMessage");
        // The refusal comes between staging and committing: no commit or push event is sent, and
        // what was staged stays staged.
        EXPECT_EQ(steps(), (std::vector<PublishStepEvent>{{Kind::started, "stage", "git add -A"},
                                                          {Kind::finished, "stage", "", 0}}));
    }
    EXPECT_EQ(git_ok(dev, {"diff", "--cached", "--name-only"}), "n.txt\n");
}

TEST_F(StageCommitPush, APushTheOriginRejectsIsTheFailedStepAndTheCommitStays) {
    // A remote on this machine runs its hooks only for a trusted folder's push.
    tarnwick::testing::ScopedTrust trusted;
    // A pre-receive hook that exits with a non-zero code makes the origin reject the whole push;
    // its text on standard error is sent back to the pushing side.
    write_file(origin / "hooks" / "pre-receive", "#!/bin/sh\necho 'refused by policy' >&2\nexit 1\n");
    // git skips a hook file that is not executable, and the push would then succeed.
    fs::permissions(origin / "hooks" / "pre-receive", fs::perms::owner_all);
    git_ok(dev, {"checkout", "-q", "-b", "blocked"});
    write_file(dev / "b.txt", "b\n");
    auto outcome = publish(dev, "blocked work", true, "blocked");
    // A step that fails in git is reported as an outcome with ok false and the step's name,
    // whereas a refused message, as in the test above, is an error.
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_FALSE(outcome->ok);
    EXPECT_EQ(outcome->failed_step, "push");
    // No commit is reported although one was made and stays in dev, as the log check below shows.
    // The JSON leaves the key out and does not write null.
    EXPECT_EQ(outcome->commit, std::nullopt);
    EXPECT_EQ(to_json(*outcome).dump(), R"({"failedStep":"push","ok":false})");
    const auto kept = steps();
    // Three steps with a started and a finished event each make six. It is an ASSERT because the
    // lines below index 4 and 5, the two events of the push.
    ASSERT_EQ(kept.size(), 6u);
    EXPECT_EQ(kept[4], (PublishStepEvent{Kind::started, "push", "git push --set-upstream origin blocked"}));
    EXPECT_EQ(kept[5], (PublishStepEvent{Kind::finished, "push", "", 1}));
    EXPECT_EQ(events.back(), kept[5]);
    EXPECT_THAT(output(), HasSubstr("refused by policy"));
    EXPECT_EQ(git_ok(dev, {"log", "-1", "--format=%s"}), "blocked work\n");
    // git_ok would fail the test on a non-zero exit, and here a non-zero exit, meaning no such
    // branch, is the expected answer.
    EXPECT_FALSE(git_exits_zero(origin, {"rev-parse", "--verify", "--quiet", "refs/heads/blocked"}));
}

// Worktrees made at once each write their exclusions into the one shared file: none may be lost, or
// a later stage-everything publishes the engine's folders.
TEST_F(StageCommitPush, WorktreesMadeAtOnceKeepEveryEngineFolderOutOfCommits) {
    constexpr int kWorktrees = 8;
    // The same repository reached through a link too: the lock is the resolved file's.
    fs::create_directory_symlink(dev, work() / "dev-link");
    std::vector<std::jthread> makers;
    std::vector<Result<void>> made(kWorktrees);
    // Each thread takes its own copy of i and writes just its own slot of `made`, which already
    // has its full size, so the results need no lock. Odd numbers go through the link and even
    // ones use dev directly.
    for (int i = 0; i < kWorktrees; ++i) {
        makers.emplace_back([&, i] {
            const fs::path repo = i % 2 ? work() / "dev-link" : dev;
            made[i] = add_worktree(repo, work() / ".worktrees" / "dev" / ("w" + std::to_string(i)),
                                   "w" + std::to_string(i), std::nullopt);
        });
    }
    // Destroying a jthread joins it, so clearing the vector waits for all the worktrees before the
    // next round starts and before any result is read.
    makers.clear();
    std::vector<std::jthread> writers;
    std::vector<Result<void>> written(kWorktrees);
    for (int i = 0; i < kWorktrees; ++i)
        writers.emplace_back([&, i] {
            const fs::path folder = (i % 2 ? work() / "dev-link" : dev);
            // Each thread adds a different pattern, so a write that overwrote another's would show
            // up as a missing line.
            written[i] = ensure_git_excluded(folder, "/extra-" + std::to_string(i) + "/");
        });
    writers.clear();
    for (int i = 0; i < kWorktrees; ++i) {
        ASSERT_TRUE(made[i]) << made[i].error().message();
        ASSERT_TRUE(written[i]) << written[i].error().message();
    }
    // Linked worktrees take info/exclude from the main repository's git folder, so this one file
    // governs all eight.
    const std::string exclude = read_file(dev / ".git" / "info" / "exclude");
    for (int i = 0; i < kWorktrees; ++i)
        EXPECT_THAT(exclude, HasSubstr("\n/extra-" + std::to_string(i) + "/\n"));
    // Eight worktrees were made, yet each pattern must be there exactly once: an entry that is
    // already present must not be added again.
    for (auto pattern : own_folder_patterns)
        EXPECT_EQ(std::ranges::count(output_lines(exclude), pattern), 1) << pattern;

    for (int i = 0; i < kWorktrees; ++i) {
        const fs::path wt = work() / ".worktrees" / "dev" / ("w" + std::to_string(i));
        // publish stages with "git add -A", so these three files would end up in the commit if
        // their folders were not excluded. work.txt is the one file it should list.
        write_file(wt / ".drovik" / "runs" / "r1" / "state.json", "{}\n");
        write_file(wt / ".agent" / "notes.md", "notes\n");
        write_file(wt / ".tarnwick" / "run.local.toml", "x = 1\n");
        write_file(wt / "work.txt", "work " + std::to_string(i) + "\n");
        auto outcome = publish(wt, "work " + std::to_string(i), true, "w" + std::to_string(i));
        ASSERT_TRUE(outcome && outcome->ok) << i;
        EXPECT_EQ(git_ok(wt, {"show", "--name-only", "--format=", "HEAD"}), "work.txt\n") << i;
    }
}

// Every step that writes, in a thread's worktree of dev whose `.git` file now leads into another
// clone (victim) of another origin: refused, nothing written there nor pushed from there.
TEST_F(GitFlows, EveryStepThatWritesIsRefusedInACheckoutWhoseGitFileLeadsIntoAnotherRepository) {
    const tarnwick::testing::AnotherClone victim(work(), work() / "seed");
    // Gives the victim a branch with the name the merge step uses, so that step cannot be refused
    // merely for want of a branch.
    git_ok(victim.clone, {"branch", "-q", "task"});
    const fs::path wt = work() / "wt";
    git_ok(dev, {"worktree", "add", "-q", "-b", "task", wt.string()});
    // The git folder outside the checkout, so the checkout stays clean for the merges to go ahead.
    const fs::path git_dir = work() / "elsewhere" / "wt";
    tarnwick::testing::lead_checkout_into(wt, git_dir, victim.clone);
    // Taken after all the setup, so any difference later comes from one of the steps.
    const std::string before = victim.state();

    // Drops the value of a result and keeps its error, so that steps with different return types
    // fit in one table.
    const auto done = [](auto result) -> Result<void> {
        if (!result) return std::unexpected(result.error());
        return {};
    };
    // The steps are stored as functions so that each runs inside the loop, under its own name.
    // They pass "main" because the redirected git folder copies the victim's HEAD, so a check of
    // the current branch would not be what stops them.
    const std::vector<std::pair<const char*, std::function<Result<void>()>>> steps{
        {"commit", [&] { return git_commit(wt, "m"); }},
        {"commit and read the head", [&] { return done(commit_and_read_head(wt, "m")); }},
        {"add a file", [&] { return git_add_file(wt, "README.md"); }},
        {"add a file under the lock", [&] { return git_add_file_locked(wt, "README.md"); }},
        {"unstage a file", [&] { return unstage_file(wt, "README.md"); }},
        {"fetch", [&] { return fetch_origin(wt); }},
        {"publish", [&] { return publish_branch(wt, "main"); }},
        {"publish under the lock", [&] { return publish_branch_locked(wt, "main"); }},
        {"push", [&] { return push_branch(wt, "main"); }},
        {"merge the origin's trunk", [&] { return done(merge_origin_trunk(wt, "origin/main")); }},
        {"merge a task branch", [&] { return merge_task_branch(wt, "main", "task"); }},
        {"bring the trunk in", [&] { return done(bring_trunk_in(wt, "origin/main")); }},
        {"stage, commit and push", [&] { return done(stage_commit_push(wt, "m", true, "main", {})); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        auto refused = step();
        ASSERT_FALSE(refused);
        EXPECT_THAT(refused.error().message(), HasSubstr("the git folder of " + wt.string() + " is " +
                                                         git_dir.string() + " (its .git file), outside it"));
        // Compared after each step and not once at the end, so a change is pinned to the step that
        // made it. The state covers the victim's refs, configuration, index and status as well as
        // its origin's refs.
        EXPECT_EQ(victim.state(), before);
    }
}

}  // namespace
}  // namespace tarnwick::git
