#include "vcs/merge_rebase.h"

#include <functional>

#include <gtest/gtest.h>

#include "recording_git.h"
#include "vcs/branches/branches.h"
#include "vcs/remote_busy.h"
#include "window_repo.h"

namespace tarnwick::vcs {
namespace {

using nlohmann::json;
using testing::commit_file;
using testing::git_ok;
using testing::read_file;
using testing::write_file;

// rev-parse ends its hash with a line end, which would spoil comparisons: "abc\n" becomes "abc".
// Text made only of line ends becomes empty, as the loop asks empty() before back().
std::string mr_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Objects are read by key and arrays by position. A short array leaves the rest at their defaults,
// so [true] sets no_ff alone, and in the five-element form index 3 is no_commit and index 4 the
// message. An unknown key is passed over, but a sixth element is refused. Null means "not given"
// for the message and is an error for a flag.
TEST(MergeRebaseRecords, ObjectAndArrayFormsAndTheirRefusals) {
    struct Case {
        json value;
        // Empty when the reader must refuse; `fault` then holds the whole expected text.
        std::optional<MergeOptions> read;
        std::string fault;
    };
    const std::vector<Case> merges = {
        {json::object(), MergeOptions{}, ""},
        {json::array({true}), MergeOptions{.no_ff = true}, ""},
        {json::array({false, false, false, true, "m"}), MergeOptions{.no_commit = true, .message = "m"}, ""},
        {{{"ffOnly", true}, {"message", nullptr}, {"other", 1}}, MergeOptions{.ff_only = true}, ""},
        {json::array({false, false, false, false, nullptr, 1}), std::nullopt,
         "invalid length 6, expected struct MergeOptions with 5 elements"},
        {{{"noFf", nullptr}}, std::nullopt, "invalid type: null, expected a boolean"},
        {{{"message", 3}}, std::nullopt, "invalid type: integer `3`, expected a string"},
        {"x", std::nullopt, "invalid type: string \"x\", expected struct MergeOptions"},
    };
    for (const auto& c : merges) {
        auto read = read_merge_options(c.value);
        if (c.read) {
            // The streamed part is evaluated only when the assertion fails, so error() is not
            // asked of a successful result.
            ASSERT_TRUE(read) << c.value << ": " << read.error().message();
            EXPECT_EQ(*read, *c.read) << c.value;
        } else {
            ASSERT_FALSE(read) << c.value;
            EXPECT_EQ(read.error().message(), c.fault);
        }
    }
    auto rebase = read_rebase_options({{"onto", "r"}, {"keepEmpty", true}});
    ASSERT_TRUE(rebase);
    EXPECT_EQ(*rebase, (RebaseOptions{.onto = "r", .keep_empty = true}));
    // The positions are onto, rebase_merges, keep_empty: null leaves onto unset and the missing
    // third stays false.
    auto short_form = read_rebase_options(json::array({nullptr, true}));
    ASSERT_TRUE(short_form);
    EXPECT_EQ(*short_form, RebaseOptions{.rebase_merges = true});
    EXPECT_EQ(read_rebase_options(json::array({nullptr, true, true, true})).error().message(),
              "invalid length 4, expected struct RebaseOptions with 3 elements");
    EXPECT_EQ(read_rebase_options({{"rebaseMerges", "yes"}}).error().message(),
              "invalid type: string \"yes\", expected a boolean");
}

// main (with m.txt) and the branches feature (f.txt) and other (o.txt), both from main's first
// commit; every git of the window goes through the recording stand-in.
class MergeRebaseSuite : public WindowRepoTest {
protected:
    // Order matters here. feature starts before main gets m.txt, and other names main as its start
    // because feature is checked out at that point. The commit on main comes last, so main has
    // diverged from both branches and merging either one needs a real merge commit.
    void SetUp() override {
        WindowRepoTest::SetUp();
        git_ok(root, {"checkout", "-q", "-b", "feature"});
        feature_tip = commit_file(root, "f.txt", "f\n");
        git_ok(root, {"checkout", "-q", "-b", "other", "main"});
        other_tip = commit_file(root, "o.txt", "o\n");
        git_ok(root, {"checkout", "-q", "main"});
        main_tip = commit_file(root, "m.txt", "m\n");
        recorder.emplace(work());
        // The program is asked for once, here; the lambda keeps the answer and does not go back to
        // the recorder.
        state.host.configured_git_path = [p = recorder->program()] { return std::optional<fs::path>(p); };
    }
    // The executable is set through a free function, outside the fixture's own members, so it is
    // cleared here to keep it from outliving the recorder.
    ~MergeRebaseSuite() override { set_git_executable(std::nullopt); }

    // The branch at its tip, the work tree clean and no merge or rebase left over.
    void start_on(const std::string& branch, const std::string& tip) {
        ignore_failure(run_git(root, {"rebase", "--abort"}), "there may be no rebase to abort");
        // Forced, because a squashed or uncommitted merge leaves staged changes and a plain switch
        // could stop on them.
        git_ok(root, {"checkout", "-q", "-f", branch});
        // Drops the commits that the row before put on the branch, and a merge still in progress
        // with them.
        git_ok(root, {"reset", "-q", "--hard", tip});
        // A hard reset leaves untracked files alone, so they are removed separately.
        git_ok(root, {"clean", "-fdq"});
        // Cleared last, so that the git calls made above cannot count as runs of the row.
        recorder->clear();
    }
    std::string rev(const std::string& what) { return mr_line(git_ok(root, {"rev-parse", what})); }
    // Opened at the first call and kept, so the reference stays good for the rest of the test.
    const RepoHandle& handle() {
        if (!opened) opened = *open_repo_handle(root);
        return *opened;
    }

    // Hashes noted in SetUp. Rows compare with these rather than with branch names, since merges
    // and rebases move the branches.
    std::string feature_tip;
    std::string other_tip;
    std::string main_tip;
    std::optional<RecordingGit> recorder;
    Repo opened;
};

// Each row makes one window call and expects exactly one git run, its arguments joined and ended
// by `|`. The blanks in "  feature " must therefore be gone in "feature|". The Before and After
// labels are expected whether git succeeds or refuses.
TEST_F(MergeRebaseSuite, OptionMatrixReachesGitAsItsCommandLines) {
    struct Case {
        std::string branch;  // where the case starts
        // Held back as a function, because start_on has to prepare the branch before the call is
        // made.
        std::function<Result<void>()> call;
        // Besides being the expected run, this text decides which label is expected and whether
        // the row must fail.
        std::string run;
        std::function<void()> check;
    };
    const auto window = std::string("main");
    // The first row must stay first: the loop makes its local README.md change only there, and
    // that row's check reads it back.
    const std::vector<Case> cases = {
        {"main", [&] { return merge_in_window(state, window, std::nullopt, "  feature "); },
         "merge|--no-edit|--autostash|feature|",
         [&] {
             // HEAD^2 is the second parent, which exists only if a merge commit was made.
             EXPECT_EQ(rev("HEAD^2"), feature_tip);
             // The local change was carried across by git's autostash.
             EXPECT_EQ(read_file(root / "README.md"), "local\n");
         }},
        {"main",
         [&] { return merge_with_in_window(state, window, std::nullopt, {"feature"}, MergeOptions{}); },
         "merge|--autostash|--no-edit|feature|", [&] { EXPECT_EQ(rev("HEAD^2"), feature_tip); }},
        {"main",
         [&] {
             // A message goes to git trimmed, as -m, and takes the place of the --no-edit seen in
             // rows without one.
             return merge_with_in_window(state, window, std::nullopt, {"feature"},
                                         MergeOptions{.no_ff = true, .message = "  Fix parser  "});
         },
         "merge|--autostash|--no-ff|-m|Fix parser|feature|",
         [&] {
             EXPECT_EQ(git_ok(root, {"log", "-1", "--format=%s"}), "Fix parser\n");
         }},
        {"main",
         [&] {
             return merge_with_in_window(state, window, std::nullopt, {"feature", " other "},
                                         MergeOptions{.no_commit = true});
         },
         "merge|--autostash|--no-commit|--no-edit|feature|other|",
         [&] {
             // With --no-commit HEAD stays put, and MERGE_HEAD lists both branches, one hash a
             // line, in the order given.
             EXPECT_EQ(rev("HEAD"), main_tip);
             EXPECT_EQ(read_file(root / ".git" / "MERGE_HEAD"), feature_tip + "\n" + other_tip + "\n");
             EXPECT_EQ(branch_info(handle())->operation, "merge");
         }},
        {"main",
         [&] {
             return merge_with_in_window(state, window, std::nullopt, {"feature"},
                                         MergeOptions{.squash = true});
         },
         "merge|--autostash|--squash|--no-edit|feature|",
         [&] {
             // A squash neither commits nor moves HEAD; the branch's change is only staged.
             EXPECT_EQ(rev("HEAD"), main_tip);
             EXPECT_EQ(git_ok(root, {"diff", "--cached", "--name-only"}), "f.txt\n");
         }},
        {"feature",
         [&] {
             return merge_with_in_window(state, window, std::nullopt, {"main"},
                                         MergeOptions{.ff_only = true});
         },
         "merge|--autostash|--ff-only|--no-edit|main|", [&] { EXPECT_EQ(rev("HEAD"), feature_tip); }},
        {"feature", [&] { return rebase_in_window(state, window, std::nullopt, " main "); },
         "rebase|--autostash|main|", [&] { EXPECT_EQ(rev("HEAD~1"), main_tip); }},
        {"feature",
         [&] {
             // Only the commit that feature has and main lacks is replayed, and it lands on other
             // instead of main, so its parent is other_tip.
             return rebase_with_in_window(
                 state, window, std::nullopt, "main",
                 RebaseOptions{.onto = " other ", .rebase_merges = true, .keep_empty = true});
         },
         "rebase|--autostash|--rebase-merges|--keep-empty|--onto|other|main|",
         [&] {
             EXPECT_EQ(rev("HEAD~1"), other_tip);
             EXPECT_EQ(git_ok(root, {"log", "-1", "--format=%s"}), "change f.txt\n");
         }},
        {"feature",
         [&] {
             // A blank onto counts as not given: no --onto appears and the rebase goes to main.
             return rebase_with_in_window(state, window, std::nullopt, " main ", RebaseOptions{.onto = "  "});
         },
         "rebase|--autostash|main|", [&] { EXPECT_EQ(rev("HEAD~1"), main_tip); }},
    };
    bool first = true;
    for (const auto& c : cases) {
        // Rows start on main or feature; any other name would be reset to feature's tip.
        start_on(c.branch, c.branch == "main" ? main_tip : feature_tip);
        // Written after start_on, whose hard reset would throw the change away.
        if (first) write_file(root / "README.md", "local\n");
        first = false;
        auto done = c.call();
        // ff-only refuses a history that is not a fast-forward; the others succeed.
        if (c.run.find("--ff-only") != std::string::npos) {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error().kind_name(), "gitError");
            EXPECT_NE(done.error().message().find("Not possible to fast-forward"), std::string::npos)
                << done.error().message();
        } else {
            ASSERT_TRUE(done) << c.run << ": " << done.error().message();
        }
        // Compared before the check, which runs git of its own.
        EXPECT_EQ(recorder->runs(), std::vector<std::string>{c.run});
        c.check();
        // Labels add up over the rows, so only the last two belong to this one. The size is
        // asserted first because `size() - 2` would wrap round on a shorter list.
        const auto labels = history->labels();
        const std::string label = c.run.starts_with("merge") ? "Git merge" : "Git rebase";
        ASSERT_GE(labels.size(), 2u);
        EXPECT_EQ(labels[labels.size() - 2], "Before " + label);
        EXPECT_EQ(labels.back(), "After " + label);
    }
}

// No start_on is needed between rows, as a refused call changes nothing. HEAD is compared once at
// the end to prove it.
TEST_F(MergeRebaseSuite, RefusalsComeBeforeGitRuns) {
    struct Case {
        std::function<Result<void>()> call;
        std::string message;
    };
    const auto window = std::string("main");
    // The single-revision calls quote the trimmed text, so "   " is reported as ''. The branch
    // list quotes the entry as it was sent, hence ' -b' with its blank.
    const std::vector<Case> cases = {
        {[&] { return merge_in_window(state, window, std::nullopt, "-x"); }, "invalid revision '-x'"},
        {[&] { return merge_in_window(state, window, std::nullopt, "   "); }, "invalid revision ''"},
        {[&] { return rebase_in_window(state, window, std::nullopt, " --output=x"); },
         "invalid revision '--output=x'"},
        {[&] {
             // The flags clash here too, yet the empty branch list is what gets reported: it is
             // looked at first.
             return merge_with_in_window(state, window, std::nullopt, {},
                                         MergeOptions{.ff_only = true, .squash = true});
         },
         "no branch to merge"},
        {[&] {
             return merge_with_in_window(state, window, std::nullopt, {"feature"},
                                         MergeOptions{.ff_only = true, .squash = true});
         },
         "--ff-only cannot be combined with --no-ff or --squash"},
        {[&] {
             return merge_with_in_window(state, window, std::nullopt, {"feature"},
                                         MergeOptions{.no_ff = true, .squash = true});
         },
         "--no-ff cannot be combined with --squash"},
        {[&] {
             // One bad name refuses the whole list; the good one before it is not merged either.
             return merge_with_in_window(state, window, std::nullopt, {"feature", " -b"}, MergeOptions{});
         },
         "invalid branch ' -b'"},
        {[&] { return rebase_with_in_window(state, window, std::nullopt, "", RebaseOptions{}); },
         "invalid revision ''"},
        {[&] {
             return rebase_with_in_window(state, window, std::nullopt, "main", RebaseOptions{.onto = " -o "});
         },
         "invalid revision '-o'"},
    };
    for (const auto& c : cases) {
        auto refused = c.call();
        ASSERT_FALSE(refused) << c.message;
        EXPECT_EQ(refused.error().kind_name(), "gitError");
        EXPECT_EQ(refused.error().message(), "git error: " + c.message);
        // The recorder is not cleared between rows, so a stray run would also fail the rows after
        // it.
        EXPECT_EQ(recorder->runs(), std::vector<std::string>{}) << c.message;
    }
    EXPECT_EQ(rev("HEAD"), main_tip);
    // The flags alone, as the pull of the remote operations takes them.
    EXPECT_EQ(merge_strategy_flags(MergeOptions{.ff_only = true, .no_commit = true}),
              (std::vector<std::string>{"--ff-only", "--no-commit"}));
}

TEST_F(MergeRebaseSuite, ConflictIsGitsTextAndLeavesTheMergeInProgress) {
    // clash grows from feature, which has no m.txt, and adds its own. main added m.txt with other
    // text, so both sides add the same path and git reports add/add.
    git_ok(root, {"checkout", "-q", "-b", "clash", "feature"});
    commit_file(root, "m.txt", "clash\n");
    git_ok(root, {"checkout", "-q", "main"});
    recorder->clear();
    auto merged = merge_in_window(state, "main", std::nullopt, "clash");
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().kind_name(), "gitError");
    // git prints its CONFLICT lines on standard output, so the error has to carry that text as
    // well as standard error.
    EXPECT_NE(merged.error().message().find("CONFLICT (add/add): Merge conflict in m.txt"), std::string::npos)
        << merged.error().message();
    EXPECT_EQ(branch_info(handle())->operation, "merge");
    // The snapshots wrap the failed run too.
    EXPECT_EQ(history->labels(), (std::vector<std::string>{"Before Git merge", "After Git merge"}));

    // While a remote operation runs on the repository, nothing starts.
    git_ok(root, {"merge", "--abort"});
    // With the merge aborted, the busy guard below is the only thing left that can refuse the
    // rebase.
    recorder->clear();
    RemoteBusyGuard busy(root);
    auto refused = rebase_in_window(state, "main", std::nullopt, "feature");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "vcsRemoteBusy");
    EXPECT_TRUE(recorder->runs().empty());
}

}  // namespace
}  // namespace tarnwick::vcs
