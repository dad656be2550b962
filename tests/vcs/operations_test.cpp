/*
 * Exercises the operations that continue, abort, skip, cherry-pick, revert and reset, from their
 * JSON form to their effect on a real repository. Window calls go through the fixture's operate(),
 * which passes a request number and collects the lines git prints. Tests then compare the recorded
 * command lines, the commits, the history labels and the count of registered requests, which must
 * return to its starting value after a call. Cancelling is tried before git starts, while it runs
 * and after it has finished, and the result differs each time.
 */
#include "vcs/branches/operations.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "core/request_registry.h"
#include "recording_git.h"
#include "vcs/branches/branches.h"
#include "window_repo.h"

namespace tarnwick::vcs {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::commit_file;
using testing::git_ok;
using testing::read_file;
using testing::write_file;

// Hashes and subjects come from git with a line end, which would spoil comparisons; all trailing
// "\r" and "\n" go.
std::string ops_test_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The `op` key picks the variant and unknown keys such as `extra` are passed over. The values are
// kept as sent: the blank in " HEAD~1" survives reading, and judging it is left to the call that
// runs the operation.
TEST(GitOperationRecord, VariantsAndTheReadersRefusals) {
    auto reset = read_git_operation({{"op", "reset"}, {"commit", " HEAD~1"}, {"mode", "keep"}, {"extra", 1}});
    ASSERT_TRUE(reset) << reset.error().message();
    EXPECT_EQ(std::get<ResetOperation>(*reset).commit, " HEAD~1");
    EXPECT_EQ(std::get<ResetOperation>(*reset).mode, ResetMode::keep);
    auto picks = read_git_operation({{"op", "cherryPick"}, {"commits", {"b", "a"}}});
    ASSERT_TRUE(picks);
    EXPECT_EQ(std::get<CherryPickOperation>(*picks).commits, (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(std::holds_alternative<ContinueOperation>(*read_git_operation({{"op", "continue"}})));
    // Entries may be objects or arrays, even mixed in one plan. The two-element array leaves its
    // message unset, and a missing base reads as nullopt rather than as an error.
    auto plan = read_git_operation(
        {{"op", "interactiveRebase"},
         {"entries",
          {{{"commit", "c1"}, {"action", "squash"}, {"message", "both"}}, json::array({"c2", "drop"})}}});
    ASSERT_TRUE(plan) << plan.error().message();
    const auto& rebase = std::get<InteractiveRebaseOperation>(*plan);
    EXPECT_EQ(rebase.base, std::nullopt);
    EXPECT_EQ(rebase.entries, (std::vector<RebaseEntry>{{"c1", RebaseAction::squash, "both"},
                                                        {"c2", RebaseAction::drop, std::nullopt}}));
    EXPECT_EQ(operation_label(*plan), "Git rebase");
    EXPECT_EQ(operation_label(*reset), "Git reset");
    // There is no label for continue, in keeping with its taking no snapshots.
    EXPECT_EQ(operation_label(ContinueOperation{}), std::nullopt);

    // Whole texts are compared, including the list of accepted names. Names are case-sensitive, so
    // `Continue` and `Hard` are unknown. The 10001 commits are one more than the limit and are
    // refused already at reading, before a repository is involved.
    const std::vector<std::pair<json, std::string>> refused = {
        {{{"op", "Continue"}},
         "unknown variant `Continue`, expected one of `continue`, `abort`, `skip`, `cherryPick`, `revert`, "
         "`reset`, `interactiveRebase`"},
        {{{"commit", "x"}}, "missing field `op`"},
        {{{"op", 3}}, "invalid type: integer `3`, expected variant identifier"},
        {"continue", "invalid type: string \"continue\", expected internally tagged enum GitOperation"},
        {{{"op", "reset"}, {"commit", "HEAD"}}, "missing field `mode`"},
        {{{"op", "reset"}, {"commit", "HEAD"}, {"mode", "Hard"}},
         "unknown variant `Hard`, expected one of `soft`, `mixed`, `hard`, `keep`"},
        {{{"op", "revert"}}, "missing field `commits`"},
        {{{"op", "revert"}, {"commits", "abc"}}, "invalid type: string \"abc\", expected a sequence"},
        {{{"op", "cherryPick"}, {"commits", {1}}}, "invalid type: integer `1`, expected a string"},
        {{{"op", "cherryPick"}, {"commits", std::vector<std::string>(10001, "a")}},
         "too many commits (at most 10000)"},
        {{{"op", "interactiveRebase"}, {"base", "main"}}, "missing field `entries`"},
        {{{"op", "interactiveRebase"}, {"entries", {{{"commit", "c"}, {"action", "squish"}}}}},
         "unknown variant `squish`, expected one of `pick`, `reword`, `edit`, `squash`, `fixup`, `drop`"},
        {{{"op", "interactiveRebase"}, {"entries", {{{"action", "pick"}}}}}, "missing field `commit`"},
        {{{"op", "interactiveRebase"}, {"entries", {json::array({"c"})}}},
         "invalid length 1, expected struct RebaseEntry with 3 elements"},
    };
    for (const auto& [value, fault] : refused) {
        auto read = read_git_operation(value);
        ASSERT_FALSE(read) << value;
        EXPECT_EQ(read.error().message(), fault) << value;
    }
}

// A lone history that asks to cancel the request once git's work is done (at its "After" label).
class CancelAfterHistory final : public LocalHistory {
public:
    explicit CancelAfterHistory(std::uint32_t request) : request_(request) {}
    // The "Before" label passes without effect; a cancel there would come ahead of git's work and
    // test something else.
    Result<void> put_label(const fs::path&, const std::string& label) override {
        if (label.starts_with("After ")) app::cancel_request(request_);
        return {};
    }
    // Accepted and dropped, as only the labels matter to this history.
    Result<void> record_labelled_snapshot(const fs::path&, const fs::path&, const std::string&,
                                          const std::optional<std::string>&,
                                          const std::optional<std::string>&) override {
        return {};
    }

private:
    std::uint32_t request_;
};

// Gives each test a repository on main, the recording git and operate(), which runs one operation
// as the window "main". The printed lines are gathered over all calls of a test and are not
// cleared between them.
class OperationsSuite : public WindowRepoTest {
protected:
    void SetUp() override {
        WindowRepoTest::SetUp();
        // Taken before a test adds commits; tests branch from it and use it to show that HEAD has
        // not moved or has come back.
        first = rev("HEAD");
        // The registry lies outside the fixture, so tests compare with the count at the start and
        // not with zero.
        requests_before = app::registered_requests();
        recorder.emplace(work());
        state.host.configured_git_path = [p = recorder->program()] { return std::optional<fs::path>(p); };
    }
    ~OperationsSuite() override { set_git_executable(std::nullopt); }

    // The number 1 can serve one call after another because a finished call leaves no registration
    // behind. The line callback takes the lock, so lines may arrive from another thread.
    Result<void> operate(const GitOperation& op, std::uint32_t request = 1) {
        return operation_in_window(state, "main", std::nullopt, request, op, [this](const std::string& line) {
            std::lock_guard guard(lines_lock);
            lines.push_back(line);
        });
    }
    // Returns a copy made under the lock, so that the caller can search it without holding the
    // lock.
    std::vector<std::string> seen_lines() {
        std::lock_guard guard(lines_lock);
        return lines;
    }
    std::string rev(const std::string& what) { return ops_test_line(git_ok(root, {"rev-parse", what})); }
    std::string subject(const std::string& what) {
        return ops_test_line(git_ok(root, {"log", "-1", "--format=%s", what}));
    }
    // The handle is kept but the state is asked afresh each time, as the tests start and end
    // operations between calls. It is nullopt when none is in progress.
    std::optional<std::string> operation() {
        if (!opened) opened = *open_repo_handle(root);
        return branch_info(*opened)->operation;
    }
    // A commit of `files` on a new branch from `from`, back on main afterwards.
    std::string branch_commit(const std::string& branch, const std::string& from,
                              const std::vector<std::pair<std::string, std::string>>& files) {
        git_ok(root, {"checkout", "-q", "-b", branch, from});
        for (const auto& [name, content] : files) {
            // Needed for names such as "b/c.txt"; for a top-level file the parent is the
            // repository itself and nothing is made.
            fs::create_directories((root / name).parent_path());
            write_file(root / name, content);
            git_ok(root, {"add", "--", name});
        }
        // All files go into one commit, whose subject "on <branch>" is what later checks look for.
        git_ok(root, {"commit", "-q", "-m", "on " + branch});
        // Read before going back to main, while HEAD is still the new commit.
        const auto tip = rev("HEAD");
        git_ok(root, {"checkout", "-q", "main"});
        return tip;
    }

    std::string first;
    std::size_t requests_before = 0;
    std::optional<RecordingGit> recorder;
    Repo opened;
    // Held for each use of `lines`.
    std::mutex lines_lock;
    std::vector<std::string> lines;
};

// The bisect is started so that the repository has something under way while continue, skip and
// abort are refused.
TEST_F(OperationsSuite, RefusalsRunNoGitAndSendNothing) {
    git_ok(root, {"bisect", "start"});
    // The check looks past leading blanks, so " --no-edit" is refused like "-n", and blanks alone
    // count as empty. One bad entry is enough: HEAD is valid, but the " " after it refuses the
    // list.
    const std::vector<std::pair<GitOperation, std::string>> cases = {
        {CherryPickOperation{}, "no commits selected"},
        {CherryPickOperation{{"HEAD", " "}}, "invalid revision"},
        {RevertOperation{{"-n"}}, "invalid revision"},
        {RevertOperation{{" --no-edit"}}, "invalid revision"},
        {ResetOperation{"--output=x", ResetMode::hard}, "invalid revision"},
        {ResetOperation{"  ", ResetMode::soft}, "invalid revision"},
        // A bisect is not an operation these continue, skip or abort.
        {ContinueOperation{}, "no merge, rebase, cherry-pick or revert is in progress"},
        {SkipOperation{}, "no merge, rebase, cherry-pick or revert is in progress"},
        {AbortOperation{}, "no merge, rebase, cherry-pick or revert is in progress"},
    };
    for (const auto& [op, message] : cases) {
        auto refused = operate(op);
        ASSERT_FALSE(refused) << message;
        EXPECT_EQ(refused.error().kind_name(), "gitError");
        EXPECT_EQ(refused.error().message(), "git error: " + message);
    }
    EXPECT_EQ(recorder->runs(), std::vector<std::string>{});
    EXPECT_TRUE(seen_lines().empty());
    EXPECT_TRUE(fs::exists(root / "README.md"));
    EXPECT_FALSE(fs::exists(root / "x"));
    // A refused call must take its request off the registry too.
    EXPECT_EQ(app::registered_requests(), requests_before);

    // Unmerged paths of a stash applied with conflicts are no operation either.
    git_ok(root, {"bisect", "reset"});
    // The stash and the commit change the same line from the same base, so applying the stash
    // conflicts. That leaves unmerged paths in the index but no merge, rebase or pick to continue.
    write_file(root / "README.md", "stashed\n");
    git_ok(root, {"stash", "-q"});
    commit_file(root, "README.md", "committed\n");
    ignore_failure(run_git(root, {"stash", "apply"}), "the apply stops on the conflict the test looks at");
    auto unstash = operate(ContinueOperation{});
    ASSERT_FALSE(unstash);
    EXPECT_EQ(unstash.error().message(), "git error: no merge, rebase, cherry-pick or revert is in progress");
}

TEST_F(OperationsSuite, CherryPickKeepsTheOrderSentRevertAndResetRunTheirLines) {
    // side grows to s1, s2, a merge of x, then s3. x starts from main and has its own commit, and
    // --no-ff makes sure the merge has two parents.
    const auto s1 = branch_commit("side", "main", {{"s1.txt", "1\n"}});
    git_ok(root, {"checkout", "-q", "side"});
    const auto s2 = commit_file(root, "s2.txt", "2\n");
    git_ok(root, {"checkout", "-q", "-b", "x", "main"});
    commit_file(root, "x.txt", "x\n");
    git_ok(root, {"checkout", "-q", "side"});
    git_ok(root, {"merge", "-q", "--no-ff", "-m", "merged", "x"});
    const auto merge = rev("HEAD");
    const auto s3 = commit_file(root, "s3.txt", "3\n");
    git_ok(root, {"checkout", "-q", "main"});
    recorder->clear();

    // The merge commit in the middle stops the whole list: the first is not applied either.
    for (const auto& [op, word] : std::vector<std::pair<GitOperation, std::string>>{
             {CherryPickOperation{{s1, merge, s3}}, "cherry-pick"},
             {RevertOperation{{s1, merge}}, "revert"}}) {
        // The refusal depends on the parents of each commit named, so it can come before s1 is
        // touched.
        auto refused = operate(op);
        ASSERT_FALSE(refused);
        // The message shortens the hash to its first 8 digits.
        EXPECT_EQ(refused.error().message(),
                  "git error: cannot " + word + " merge commit " + merge.substr(0, 8));
    }
    EXPECT_EQ(rev("HEAD"), first);
    EXPECT_EQ(recorder->runs(), std::vector<std::string>{});

    // Sent against the order of history, s2 before s1. The two add different files, so both orders
    // apply cleanly and only the resulting log shows which was used. Everything after
    // --end-of-options is taken as a revision, not as a flag.
    ASSERT_TRUE(operate(CherryPickOperation{{s2, s1}}));
    EXPECT_EQ(recorder->runs(),
              std::vector<std::string>{"cherry-pick|--end-of-options|" + s2 + "|" + s1 + "|"});
    // HEAD~1 is the pick of s2 and HEAD the pick of s1, whose subject is "on side" because
    // branch_commit made it.
    EXPECT_EQ(subject("HEAD~1"), "change s2.txt");
    EXPECT_EQ(subject("HEAD"), "on side");
    EXPECT_EQ(rev("HEAD~2"), first);
    // git's own lines came as they were printed, one commit after the other.
    const auto got = seen_lines();
    const auto at = [&](const std::string& text) {
        return std::ranges::find_if(got,
                                    [&](const auto& line) { return line.find(text) != std::string::npos; });
    };
    ASSERT_NE(at("change s2.txt"), got.end());
    EXPECT_LT(at("change s2.txt"), at("on side"));
    const auto labels = history->labels();
    EXPECT_EQ(std::vector<std::string>(labels.end() - 2, labels.end()),
              (std::vector<std::string>{"Before Git cherry-pick", "After Git cherry-pick"}));

    recorder->clear();
    // HEAD is the pick of s1, so reverting it removes s1.txt. --no-edit keeps git from opening an
    // editor for the message.
    ASSERT_TRUE(operate(RevertOperation{{"HEAD"}}));
    EXPECT_EQ(recorder->runs(), std::vector<std::string>{"revert|--no-edit|--end-of-options|HEAD|"});
    EXPECT_FALSE(fs::exists(root / "s1.txt"));

    recorder->clear();
    // HEAD~1 is the commit before the revert, so s1.txt comes back. The `--` at the end tells git
    // that the argument is a revision and not a path.
    ASSERT_TRUE(operate(ResetOperation{"HEAD~1", ResetMode::keep}));
    EXPECT_EQ(recorder->runs(), std::vector<std::string>{"reset|--keep|HEAD~1|--|"});
    EXPECT_TRUE(fs::exists(root / "s1.txt"));
    EXPECT_EQ(history->labels().back(), "After Git reset");

    // A leading blank passes the check and reaches git as it was sent.
    recorder->clear();
    auto blank = operate(ResetOperation{" HEAD", ResetMode::mixed});
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().kind_name(), "gitError");
    // The run was recorded, so this error is git's own and not the check's.
    EXPECT_EQ(recorder->runs(), std::vector<std::string>{"reset|--mixed| HEAD|--|"});
}

// One repository is taken through a cherry-pick, a merge, a rebase and a mailbox apply. Each part
// has to end its operation before the next can start, which is why operation() is asked in
// between.
TEST_F(OperationsSuite, ContinueSkipAndAbortFollowTheOperationInProgress) {
    commit_file(root, "a.txt", "main\n");
    fs::create_directories(root / "b");
    commit_file(root, "b/c.txt", "main\n");
    // pick starts from the first commit, which has neither file, while main has since added both
    // with other text. Picking it therefore conflicts in two paths, enough to show how the list of
    // them is written.
    const auto pick = branch_commit("pick", first, {{"a.txt", "pick\n"}, {"b/c.txt", "pick\n"}});
    recorder->clear();

    auto stopped = operate(CherryPickOperation{{pick}});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind_name(), "gitError");
    EXPECT_NE(stopped.error().message().find("CONFLICT (add/add): Merge conflict in a.txt"),
              std::string::npos)
        << stopped.error().message();
    EXPECT_EQ(operation(), "cherry-pick");
    // The conflict must also reach the line callback, not just the error text; its place among the
    // lines is left open.
    bool conflict_line = false;
    for (const auto& line : seen_lines()) conflict_line = conflict_line || line.starts_with("CONFLICT");
    EXPECT_TRUE(conflict_line);

    auto unresolved = operate(ContinueOperation{});
    ASSERT_FALSE(unresolved);
    // All unresolved paths are named, joined by ", ".
    EXPECT_EQ(unresolved.error().message(),
              "git error: resolve all conflicts before continuing: a.txt, b/c.txt");
    // The unmerged paths are found before git is asked to continue.
    EXPECT_FALSE(recorder->ran("cherry-pick|--continue"));
    write_file(root / "a.txt", "both\n");
    write_file(root / "b/c.txt", "both\n");
    // Adding the files clears their unmerged entries, which is what lets the next continue
    // through.
    git_ok(root, {"add", "a.txt", "b/c.txt"});
    ASSERT_TRUE(operate(ContinueOperation{}));
    EXPECT_TRUE(recorder->ran("cherry-pick|--continue|"));
    EXPECT_EQ(operation(), std::nullopt);
    // The picked commit keeps its own message.
    EXPECT_EQ(subject("HEAD"), "on pick");
    // Continue, skip and abort take no snapshots.
    EXPECT_EQ(history->labels(),
              (std::vector<std::string>{"Before Git cherry-pick", "After Git cherry-pick"}));

    // A merge cannot be skipped, only aborted.
    const auto clash = branch_commit("clash", first, {{"a.txt", "clash\n"}});
    // clash adds a.txt with "clash" where main now has "both", so the merge stops. run_git hands
    // back a run that failed, where git_ok expects success.
    ASSERT_FALSE(run_git(root, {"merge", "clash"})->success());
    EXPECT_EQ(operation(), "merge");
    auto skipped = operate(SkipOperation{});
    ASSERT_FALSE(skipped);
    EXPECT_EQ(skipped.error().message(), "git error: a merge cannot be skipped; abort it instead");
    // Works only because the refused skip left the merge as it was.
    ASSERT_TRUE(operate(AbortOperation{}));
    EXPECT_TRUE(recorder->ran("merge|--abort|"));
    EXPECT_EQ(operation(), std::nullopt);

    // A rebase is aborted with its own word; a mailbox apply skips its patch.
    git_ok(root, {"checkout", "-q", "clash"});
    // Replaying clash's one commit on main meets the same a.txt conflict, so the rebase stops
    // halfway.
    ASSERT_FALSE(run_git(root, {"rebase", "main"})->success());
    EXPECT_EQ(operation(), "rebase");
    ASSERT_TRUE(operate(AbortOperation{}));
    EXPECT_TRUE(recorder->ran("rebase|--abort|"));
    // The abort has put HEAD back on the branch's old tip.
    EXPECT_EQ(rev("HEAD"), clash);
    // The patch creates a.txt, which main already has, so `am` cannot apply it and stays in
    // progress.
    const auto patch = git_ok(root, {"format-patch", "-1", "--stdout", "HEAD"});
    git_ok(root, {"checkout", "-q", "main"});
    write_file(work() / "clash.patch", patch);
    ASSERT_FALSE(run_git(root, {"am", (work() / "clash.patch").string()})->success());
    EXPECT_EQ(operation(), "am");
    // The mailbox holds one patch, so skipping it ends the operation and leaves a.txt with main's
    // text.
    ASSERT_TRUE(operate(SkipOperation{}));
    EXPECT_TRUE(recorder->ran("am|--skip|"));
    EXPECT_EQ(operation(), std::nullopt);
    EXPECT_EQ(read_file(root / "a.txt"), "both\n");
}

// The operation runs on a second thread so that this one can cancel it midway. What must end is
// not only git but the child it started.
TEST_F(OperationsSuite, CancelMidRunStopsGitsWholeGroup) {
    const auto s1 = branch_commit("side", "main", {{"s1.txt", "1\n"}});
    // Replaced after the setup commits; this recorder makes cherry-pick hang with a sleeping
    // child, whose process id sleeper() gives.
    recorder.emplace(work(), "cherry-pick");
    // Written by the other thread and read only after join(), which orders the two.
    std::optional<Result<void>> done;
    const auto started = std::chrono::steady_clock::now();
    std::thread run([&] { done = operate(CherryPickOperation{{s1}}, 71); });
    std::optional<int> sleeper;
    // Waits for the child to show up, at most 2000 times 10 ms, or 20 seconds of sleep.
    for (int i = 0; i < 2000 && !sleeper; ++i) {
        std::this_thread::sleep_for(10ms);
        sleeper = recorder->sleeper();
    }
    ASSERT_TRUE(sleeper);
    // The child must be alive before the cancel, or finding it gone afterwards would prove
    // nothing.
    EXPECT_FALSE(RecordingGit::gone(*sleeper));
    app::cancel_request(71);
    run.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    // First that a result was stored at all, then that it is a failure.
    ASSERT_TRUE(done && !*done);
    EXPECT_EQ(done->error().kind_name(), "editorCancelled");
    EXPECT_EQ(done->error().message(), "the request was cancelled");
    // The child may vanish a little after the call returns, so it gets up to 500 times 10 ms,
    // about 5 seconds.
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = RecordingGit::gone(*sleeper);
        if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone) << "the sleeping child of git's group still runs";
    EXPECT_EQ(rev("HEAD"), first);
    EXPECT_EQ(app::registered_requests(), requests_before);
}

// Covers the two ends of a request's life: a cancel that comes before its call, and one that comes
// after git has done the work.
TEST_F(OperationsSuite, CancelBeforeStartRunsNoGitAndAfterSuccessKeepsTheSuccess) {
    const auto s1 = branch_commit("side", "main", {{"s1.txt", "1\n"}});
    recorder->clear();
    // Cancelling a number that no call has used yet registers it, hence the count of one more. The
    // call that later comes with 72 finds itself cancelled and removes the entry.
    app::cancel_request(72);
    EXPECT_EQ(app::registered_requests(), requests_before + 1);
    auto early = operate(ResetOperation{"side", ResetMode::hard}, 72);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().kind_name(), "editorCancelled");
    EXPECT_EQ(early.error().message(), "the request was cancelled");
    EXPECT_FALSE(recorder->ran("reset|"));
    EXPECT_EQ(rev("HEAD"), first);
    EXPECT_EQ(app::registered_requests(), requests_before);
    // A refusal that came first is what happened, cancelled or not.
    app::cancel_request(73);
    // The empty list is judged before the cancel is looked at. An entry left over for 73 would
    // show in the count inside the loop below.
    auto empty = operate(CherryPickOperation{}, 73);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "git error: no commits selected");

    // A cancel that lands once git has done its work does not hide that work.
    for (const auto& op :
         std::vector<GitOperation>{CherryPickOperation{{s1}}, ResetOperation{first, ResetMode::keep}}) {
        // This history cancels 74 at the "After" label. Both operations use that number, so a
        // cancel left over from the first would refuse the second.
        state.host.local_history_op = [] { return std::make_shared<CancelAfterHistory>(74); };
        auto done = operate(op, 74);
        EXPECT_TRUE(done) << done.error().message();
        EXPECT_EQ(app::registered_requests(), requests_before);
    }
    EXPECT_TRUE(recorder->ran("cherry-pick|"));
    EXPECT_TRUE(recorder->ran("reset|--keep|"));
    // The reset went back to `first`, undoing the pick before it.
    EXPECT_EQ(rev("HEAD"), first);
    // The same request number starts afresh once the earlier call has ended.
    state.host.local_history_op = [h = history] { return h; };
    ASSERT_TRUE(operate(ResetOperation{s1, ResetMode::hard}, 74));
    EXPECT_EQ(rev("HEAD"), s1);
}

}  // namespace
}  // namespace tarnwick::vcs
