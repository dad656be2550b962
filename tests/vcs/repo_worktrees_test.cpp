/*
 * Covers the worktree code from the text it parses to the changes it makes: reading git's
 * porcelain listing, telling whether two paths mean the same folder, and adding, listing and
 * removing worktrees through a window. The suite works on a real repository and compares the
 * listing with what git did on disk. Where the command line matters, or a refusal must come before
 * git, `record_git` is called first and `calls` then gives the recorded runs. Ownership comes from
 * a host callback and not from git, so it is tested by swapping that callback.
 */
#include "vcs/repo_worktrees.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "recording_git.h"
#include "window_repo.h"

namespace tarnwick::vcs {
namespace {

using testing::git_ok;

// git ends the output of rev-parse with a newline, which would spoil a comparison with a parsed
// head. Trailing CR and LF are cut, however many there are, and text of nothing else becomes
// empty.
std::string repo_worktrees_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Each wanted entry names only the fields that should differ from their defaults, and the
// comparison covers the rest too. A case without `.locked` therefore also demands that the
// worktree is not locked.
TEST(RepoWorktreesPorcelain, ParsesTheRecordsGitWrites) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<WorktreeInfo> want;
    };
    // The first entry read is the main one, even when a block without a worktree line stands
    // before it. Inside a block a later HEAD replaces an earlier one, and a second worktree line
    // starts over: /w and its lock are dropped and only /v remains. "refs/heads/" is cut from a
    // branch and other prefixes stay, so the bare prefix leaves an empty name, not a missing one.
    // A bare entry loses its head, and the reasons after `locked` and `prunable` are not kept.
    const std::vector<Case> cases = {
        {"main only",
         "worktree /r\nHEAD abc\nbranch refs/heads/main\n\n",
         {{.path = "/r", .head = "abc", .branch = "main", .main = true}}},
        {"bare main, then a linked worktree",
         "worktree /r.git\nbare\n\nworktree /w\nHEAD abc\nbranch refs/heads/x\n\n",
         {{.path = "/r.git", .main = true}, {.path = "/w", .head = "abc", .branch = "x"}}},
        {"bare with a HEAD line still has none",
         "worktree /r.git\nHEAD abc\nbare\n\n",
         {{.path = "/r.git", .main = true}}},
        {"detached",
         "worktree /r\nHEAD a\nbranch refs/heads/main\n\nworktree /d\nHEAD b\ndetached\n\n",
         {{.path = "/r", .head = "a", .branch = "main", .main = true}, {.path = "/d", .head = "b"}}},
        {"locked and prunable, with and without a reason",
         "worktree /r\nHEAD a\n\nworktree /l\nHEAD b\nlocked\n\nworktree /m\nHEAD c\nlocked on a stick\n"
         "prunable gitdir file points to non-existent location\n\nworktree /p\nHEAD d\nprunable\n\n",
         {{.path = "/r", .head = "a", .main = true},
          {.path = "/l", .head = "b", .locked = true},
          {.path = "/m", .head = "c", .locked = true, .prunable = true},
          {.path = "/p", .head = "d", .prunable = true}}},
        {"paths with spaces are kept whole",
         "worktree /a b/c  d \nHEAD a\nbranch refs/heads/my branch\n\n",
         {{.path = "/a b/c  d ", .head = "a", .branch = "my branch", .main = true}}},
        {"branch prefixes",
         "worktree /a\nbranch refs/heads/feature/x\n\nworktree /b\nbranch refs/tags/v1\n\n"
         "worktree /c\nbranch main\n\nworktree /d\nbranch refs/heads/\n\n",
         {{.path = "/a", .branch = "feature/x", .main = true},
          {.path = "/b", .branch = "refs/tags/v1"},
          {.path = "/c", .branch = "main"},
          {.path = "/d", .branch = ""}}},
        {"CR before LF",
         "worktree /r\r\nHEAD abc\r\nbranch refs/heads/main\r\nlocked\r\n\n",
         {{.path = "/r", .head = "abc", .branch = "main", .main = true, .locked = true}}},
        {"CRLF throughout",
         "worktree /r\r\nHEAD a\r\n\r\nworktree /w\r\nHEAD b\r\n\r\n",
         {{.path = "/r", .head = "a", .main = true}, {.path = "/w", .head = "b"}}},
        {"lines before the worktree line, a later HEAD, a second worktree line",
         "HEAD x\nlocked\nworktree /r\nHEAD a\nHEAD b\n\nworktree /w\nlocked\nworktree /v\nHEAD c\n\n",
         {{.path = "/r", .head = "b", .main = true}, {.path = "/v", .head = "c"}}},
        {"a block without a worktree line, and no final separator",
         "HEAD x\nbare\n\nworktree /r\nHEAD a",
         {{.path = "/r", .head = "a", .main = true}}},
        {"keys are exact", "worktree /r\nhead a\nLocked\nworktree\n\n", {{.path = "", .main = true}}},
        {"invalid UTF-8",
         "worktree /r\xff\nHEAD a\n\n",
         {{.path = "/r\xef\xbf\xbd", .head = "a", .main = true}}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_worktree_listing(c.text), c.want) << c.name;

    // An absent head is written as null and the false flags are written out as well, so a reader
    // finds the same seven keys whatever the worktree looks like. The comparison with text also
    // fixes their order.
    EXPECT_EQ(
        to_json(WorktreeInfo{.path = "/w", .branch = "x", .locked = true, .owned = true}).dump(),
        R"({"path":"/w","head":null,"branch":"x","main":false,"locked":true,"prunable":false,"owned":true})");
}

TEST(RepoWorktreesPath, SameFolderSpelledDifferently) {
    testing::TempDir dir;
    const auto real = dir.path() / "real";
    fs::create_directories(real / "sub");
    fs::create_directory_symlink(real, dir.path() / "link");
    struct Case {
        fs::path a;
        fs::path b;
        bool same;
    };
    // Folders that exist are compared by where they lead, through links and "..". For missing ones
    // repeated slashes, "." and a closing slash do not matter, but "x/../gone" stays different
    // from "gone", and so does "Gone".
    const std::vector<Case> cases = {
        {real, real, true},
        {real, dir.path() / "link", true},
        {real, real / "sub" / "..", true},
        {real, real.string() + "/", true},
        {real, real.string() + "//sub/./..", true},
        {real, real / "sub", false},
        // Folders that are not there are compared as written.
        {dir.path() / "gone", dir.path() / "gone", true},
        {dir.path() / "gone", dir.path().string() + "//gone/./", true},
        {dir.path() / "gone", dir.path() / "x" / ".." / "gone", false},
        {dir.path() / "gone", dir.path() / "Gone", false},
    };
    // Checked both ways round, since the answer must not depend on which path comes first.
    for (const auto& c : cases) {
        EXPECT_EQ(same_worktree_path(c.a, c.b), c.same) << c.a << " " << c.b;
        EXPECT_EQ(same_worktree_path(c.b, c.a), c.same) << c.b << " " << c.a;
    }
}

// The window's repository "repo", its worktrees under "trees" beside the project; every git run
// recorded through a wrapper once `record_git` is called.
class RepoWorktreesSuite : public WindowRepoTest {
protected:
    void SetUp() override {
        WindowRepoTest::SetUp();
        trees = work() / "trees";
        fs::create_directories(trees);
    }
    // The executable is reset while the fixture still stands, before the base class takes it down.
    void TearDown() override {
        set_git_executable(std::nullopt);
        WindowRepoTest::TearDown();
    }
    // Called only when a test is ready to count runs, so the set-up before it stays out of the
    // record. The callback holds its own copy of the wrapper's path and does not refer back to
    // `recorder`.
    void record_git() {
        recorder.emplace(work());
        state.host.configured_git_path = [p = recorder->program()] { return std::optional(p); };
    }
    // Gives the raw record with the runner's fixed options, so tests search in it or compare it
    // with "". `record_git` must have run first, because `recorder` is empty until then.
    std::string calls() const { return testing::read_file(recorder->record()); }
    std::string rev(const fs::path& where, const std::string& what) {
        return repo_worktrees_line(git_ok(where, {"rev-parse", what}));
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed
    // listing gives an empty vector, which the callers' size or content checks then catch.
    std::vector<WorktreeInfo> listed() {
        auto got = worktrees_of_window(state, "main", std::nullopt);
        EXPECT_TRUE(got) << got.error().message();
        return got ? *got : std::vector<WorktreeInfo>{};
    }
    std::vector<std::string> listed_paths() {
        std::vector<std::string> paths;
        for (const auto& w : listed()) paths.push_back(w.path);
        return paths;
    }

    fs::path trees;
    std::optional<RecordingGit> recorder;
};

TEST_F(RepoWorktreesSuite, AddListAndRemoveThroughGit) {
    const auto head = rev(root, "HEAD");
    EXPECT_EQ(
        listed(),
        (std::vector<WorktreeInfo>{{.path = root.string(), .head = head, .branch = "main", .main = true}}));

    // A new branch (trimmed), and a detached one: a blank newBranch adds no -b.
    ASSERT_TRUE(add_worktree_in_window(state, "main", std::nullopt, trees / "with space", " HEAD ",
                                       std::string(" feature/x ")));
    // The start point is a commit id and no branch is asked for, so git checks it out detached and
    // the listing has no branch for it.
    ASSERT_TRUE(
        add_worktree_in_window(state, "main", std::nullopt, trees / "detached", head, std::string("  ")));
    git_ok(root, {"worktree", "lock", "--reason", "on a stick", (trees / "detached").string()});
    // git lists the linked worktrees by their names in the git folder.
    auto all = listed();
    // Stops the test here when the count is wrong, since the checks below index into the vector.
    ASSERT_EQ(all.size(), 3u);
    // The lock reason given above does not show up in the entry; only the flag does.
    EXPECT_EQ(all[1], (WorktreeInfo{.path = (trees / "detached").string(), .head = head, .locked = true}));
    EXPECT_EQ(all[2],
              (WorktreeInfo{.path = (trees / "with space").string(), .head = head, .branch = "feature/x"}));
    // Adding and listing worktrees leaves no snapshot in the local history.
    EXPECT_TRUE(history->labels().empty());

    // A folder that went away is prunable.
    git_ok(root, {"worktree", "unlock", (trees / "detached").string()});
    // The unlock has to come first: git does not report a locked worktree as prunable, even when
    // its folder is gone.
    fs::remove_all(trees / "detached");
    all = listed();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(all[1].prunable);
    EXPECT_FALSE(all[2].prunable);
    // Drops the entry of the deleted folder, so that the last listing holds the main worktree
    // alone.
    git_ok(root, {"worktree", "prune"});

    // Changes in the worktree: refused without force, removed with it.
    testing::write_file(trees / "with space" / "README.md", "changed\n");
    auto kept = remove_worktree_in_window(state, "main", std::nullopt, trees / "with space", false);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().kind(), ErrorKind::git_error);
    // git's own advice is passed on in the message, so the user learns that force is the way on.
    EXPECT_NE(kept.error().message().find("--force"), std::string::npos) << kept.error().message();
    ASSERT_TRUE(remove_worktree_in_window(state, "main", std::nullopt, trees / "with space", true));
    EXPECT_FALSE(fs::exists(trees / "with space"));
    EXPECT_EQ(listed_paths(), std::vector<std::string>{root.string()});
}

TEST_F(RepoWorktreesSuite, CommandLinesAndRefusalsBeforeGit) {
    record_git();
    ASSERT_TRUE(add_worktree_in_window(state, "main", std::nullopt, trees / "a", "HEAD", std::nullopt));
    ASSERT_TRUE(add_worktree_in_window(state, "main", std::nullopt, trees / "b", "HEAD", std::string("nb")));
    ASSERT_TRUE(remove_worktree_in_window(state, "main", std::nullopt, trees / "a", false));
    ASSERT_TRUE(remove_worktree_in_window(state, "main", std::nullopt, trees / "b", true));
    const auto a = (trees / "a").string();
    const auto b = (trees / "b").string();
    // The "--" keeps a path that starts with a dash from being read as an option, and the newline
    // at the end shows that no argument follows. A new branch adds -b before it, and force adds
    // --force.
    for (const auto& line : {"worktree|add|--|" + a + "|HEAD|\n", "worktree|add|-b|nb|--|" + b + "|HEAD|\n",
                             "worktree|remove|--|" + a + "|\n", "worktree|remove|--force|--|" + b + "|\n"})
        EXPECT_NE(calls().find(line), std::string::npos) << line << " in " << calls();

    // The four runs above are recorded, so the record is emptied before the refusals are counted.
    recorder->clear();
    struct Refusal {
        std::string commitish;
        std::optional<std::string> new_branch;
        std::string message;
    };
    // A bad revision is quoted as it was given, blanks included, while a bad branch name is quoted
    // after trimming: " -b " is reported as '-b'. In the last case both are bad and the revision
    // is named, so it is checked first.
    for (const auto& r : std::vector<Refusal>{
             {"", std::nullopt, "invalid revision ''"},
             {"  ", std::nullopt, "invalid revision '  '"},
             {" -x", std::nullopt, "invalid revision ' -x'"},
             {"--output=x", std::string("ok"), "invalid revision '--output=x'"},
             {"HEAD", std::string(" -b "), "invalid branch name '-b'"},
             {"-x", std::string("-b"), "invalid revision '-x'"},
         }) {
        auto refused =
            add_worktree_in_window(state, "main", std::nullopt, trees / "c", r.commitish, r.new_branch);
        ASSERT_FALSE(refused) << r.commitish;
        EXPECT_EQ(refused.error().kind_name(), "gitError");
        EXPECT_EQ(refused.error().message(), "git error: " + r.message);
    }
    EXPECT_EQ(calls(), "");
    EXPECT_FALSE(fs::exists(trees / "c"));

    // git's own failure: the revision is not there.
    auto unknown = add_worktree_in_window(state, "main", std::nullopt, trees / "c", "no-such", std::nullopt);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind_name(), "gitError");
    // "no-such" is well formed and passes the checks, so the failure is git's, and its text must
    // name the revision.
    EXPECT_NE(unknown.error().message().find("no-such"), std::string::npos) << unknown.error().message();
}

TEST_F(RepoWorktreesSuite, OwnedWorktreesAreMarkedAndNeverRemoved) {
    ASSERT_TRUE(
        add_worktree_in_window(state, "main", std::nullopt, trees / "a-thread", "HEAD", std::string("t1")));
    ASSERT_TRUE(
        add_worktree_in_window(state, "main", std::nullopt, trees / "b-free", "HEAD", std::string("f1")));
    fs::create_directory_symlink(trees, work() / "trees-link");
    // Counts how often the host is asked for the owned paths.
    int asked = 0;
    // The thread's record spells its folder through a link; a gone lease's folder is listed too.
    state.host.owned_worktree_paths = [&] {
        ++asked;
        return std::vector<fs::path>{work() / "trees-link" / "a-thread", work() / "gone"};
    };
    auto all = listed();
    // The owned path "gone" is no worktree of git's, so it adds no entry. "a-thread" is marked
    // although the host spells it through a link, as existing folders are compared by where they
    // lead.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_FALSE(all[0].owned);
    EXPECT_TRUE(all[1].owned);
    EXPECT_FALSE(all[2].owned);
    // One question serves the whole listing of three worktrees, not one for each.
    EXPECT_EQ(asked, 1);

    record_git();
    // Leads to the trees folder only from a base two levels below work(), as the repository inside
    // the project is, so it must not be taken from the test's own working directory.
    const auto relative = fs::path("..") / ".." / "trees" / "a-thread";
    for (const auto& spelling : {trees / "a-thread", work() / "trees-link" / "a-thread",
                                 fs::path(trees.string() + "//a-thread/"), relative}) {
        // Force overrides git's refusal of changed files, but not ownership: both values get the
        // same error.
        for (bool force : {false, true}) {
            auto refused = remove_worktree_in_window(state, "main", std::nullopt, spelling, force);
            ASSERT_FALSE(refused) << spelling;
            EXPECT_EQ(refused.error().kind(), ErrorKind::vcs_worktree_in_use);
            // The message and the data repeat the path as the caller spelled it, not the resolved
            // one.
            EXPECT_EQ(refused.error().message(),
                      "the worktree " + spelling.string() + " belongs to live work and cannot be removed");
            EXPECT_EQ(refused.error().data(), (nlohmann::json{{"path", spelling.string()}}));
        }
    }
    // Eight refusals, four spellings with and without force, and not one git run among them.
    EXPECT_EQ(calls(), "");
    EXPECT_TRUE(fs::exists(trees / "a-thread" / "README.md"));

    // A worktree of no record goes; a missing owned folder refuses what is written the same.
    ASSERT_TRUE(remove_worktree_in_window(state, "main", std::nullopt, trees / "b-free", true));
    auto gone = remove_worktree_in_window(state, "main", std::nullopt, work() / "gone", true);
    // The folder does not exist, so it is matched by its text alone, and that is enough to refuse
    // it as in use.
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind(), ErrorKind::vcs_worktree_in_use);
    EXPECT_EQ(listed_paths(), (std::vector<std::string>{root.string(), (trees / "a-thread").string()}));
}

TEST_F(RepoWorktreesSuite, BareMainRepository) {
    const auto bare = work() / "bare.git";
    git_ok(work(), {"clone", "-q", "--bare", root.string(), bare.string()});
    const auto linked = project / "linked";
    // main can be checked out here because a bare repository has no working tree that already
    // holds it.
    git_ok(bare, {"worktree", "add", "-q", linked.string(), "main"});
    // Names the linked worktree as the repository to ask, where the other tests leave the choice
    // to the window. The answer still starts with the bare repository.
    auto got = worktrees_of_window(state, "main", linked.string());
    ASSERT_TRUE(got) << got.error().message();
    // The bare entry is the main one and has neither head nor branch, although its HEAD does point
    // at a branch.
    EXPECT_EQ(*got, (std::vector<WorktreeInfo>{
                        {.path = bare.string(), .main = true},
                        {.path = linked.string(), .head = rev(linked, "HEAD"), .branch = "main"}}));
}

}  // namespace
}  // namespace tarnwick::vcs
