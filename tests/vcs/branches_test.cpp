/*
 * Checks the lists of branches, tags and stashes, the state of HEAD, and the creating of branches,
 * tags and stashes for a window. BranchesSuite points the window's host at a script that logs its
 * arguments and then runs the real git, so the tests can check both the effect on the repository
 * and the commands used for it. Commands the tests run through git_ok are not logged. Reading the
 * log with calls() also empties it, so the order of those reads decides which commands an
 * expectation covers.
 */
#include "vcs/branches/branch_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "window_repo.h"

namespace tarnwick::vcs {
namespace {

using testing::commit_file;
using testing::git_ok;
using testing::init_repo;
using testing::read_file;
using testing::write_file;

std::string branches_trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// A repository "repo" in a project folder the window "main" works on, with a recording git.
class BranchesSuite : public WindowRepoTest {
protected:
    void SetUp() override {
        WindowRepoTest::SetUp();
        const auto real = branches_trimmed(git_ok(root, {"rev-parse", "--git-path", "x"}));  // git runs
        (void)real;
        wrapper = work() / "recording-git";
        log = work() / "git-calls";
        // Arguments are written with a space after them and a call ends in a line end. The log
        // therefore does not show where an argument with spaces begins or ends. exec hands the
        // real git's output and exit status to the caller.
        write_file(wrapper, "#!/bin/sh\nprintf '%s ' \"$@\" >> '" + log.string() + "'\necho >> '" +
                                log.string() + "'\nexec git \"$@\"\n");
        ::chmod(wrapper.c_str(), 0755);
        // The lambda holds its own copy of the path, and the window functions ask it for the git
        // to run.
        state.host.configured_git_path = [w = wrapper]() { return std::optional(w); };
    }
    void TearDown() override {
        // Clears the wrapper first, so that git does not go on running through it in a later test
        // of this process.
        set_git_executable(std::nullopt);
        testing::GitTest::TearDown();
    }
    Repo handle() { return *open_repo_handle(root); }
    // The calls the recording git saw, without the fixed options and the envelope's status reads; cleared
    // after reading.
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        // The script creates the log with its first call, so no file means no calls since the last
        // read.
        if (!fs::exists(log)) return out;
        std::string text = read_file(log);
        fs::remove(log);
        std::size_t start = 0;
        // The script ends a call with a line end, so nothing is left over after the last one
        // found.
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = text.substr(start, end - start);
            // The runner's fixed options lead every call; the envelope's status read is not the work.
            const std::string fixed = "-c core.quotepath=off -c color.ui=false ";
            // "-c core.quotepath=off -c color.ui=false tag -- stable HEAD " becomes "tag -- stable
            // HEAD". This has to come before the status check, which looks at the start of the
            // line.
            if (line.starts_with(fixed)) line = line.substr(fixed.size());
            if (line.starts_with("status --porcelain")) continue;
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out.push_back(line);
        }
        return out;
    }
    std::string rev(const std::string& what) { return branches_trimmed(git_ok(root, {"rev-parse", what})); }
    void commit_at(const std::string& name, long seconds) {
        // Lists are sorted by the committer date, which git takes from this variable. It is set
        // for the one commit and put back when the function returns.
        testing::ScopedEnv date("GIT_COMMITTER_DATE", std::to_string(seconds) + " +0000");
        commit_file(root, name, name + "\n");
    }

    fs::path wrapper;
    fs::path log;
};

TEST_F(BranchesSuite, ListsCurrentThenNewestLocalBeforeRemote) {
    // The branches are made in the order c, a, b with rising dates, so sorting by name and sorting
    // by date give different lists.
    git_ok(root, {"checkout", "-q", "-b", "c"});
    commit_at("c.txt", 1000000000);
    git_ok(root, {"checkout", "-q", "-b", "a"});
    commit_at("a.txt", 1100000000);
    git_ok(root, {"checkout", "-q", "-b", "b"});
    commit_at("b.txt", 1200000000);
    // Possible here because b is checked out by now; it leaves the three dated branches as the
    // local ones.
    git_ok(root, {"branch", "-q", "-D", "main"});
    // A remote-tracking branch at a's commit and the remote's HEAD pointers, which are never listed.
    git_ok(root, {"update-ref", "refs/remotes/origin/a", rev("a")});
    git_ok(root, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/a"});
    // An ordinary reference that is merely named HEAD, where origin/HEAD is a symbolic one; both
    // must be left out.
    git_ok(root, {"update-ref", "refs/remotes/other/HEAD", rev("b")});
    git_ok(root, {"checkout", "-q", "c"});

    auto branches = branches_of_window(state, "main", std::nullopt);
    ASSERT_TRUE(branches) << branches.error().message();
    std::vector<std::string> names;
    for (const auto& b : *branches) names.push_back(b.name);
    // c is the oldest but leads because it is checked out. b and a follow from new to old, and
    // origin/a comes last although it has the same commit as a.
    EXPECT_EQ(names, (std::vector<std::string>{"c", "b", "a", "origin/a"}));
    EXPECT_TRUE((*branches)[0].current);
    EXPECT_FALSE((*branches)[1].current);
    // Git keeps seconds, the answer holds milliseconds.
    EXPECT_EQ((*branches)[1].last_commit_ms, 1200000000.0 * 1000.0);
    EXPECT_TRUE((*branches)[3].remote);
    EXPECT_EQ((*branches)[3].commit, rev("a"));
    EXPECT_EQ(to_json((*branches)[3]).dump(),
              R"({"name":"origin/a","remote":true,"current":false,"upstream":null,"ahead":0,"behind":0,)"
              R"("lastCommitMs":1100000000000.0,"commit":")" +
                  rev("a") + "\"}");
    EXPECT_TRUE(calls().empty());  // read in-process
}

TEST_F(BranchesSuite, UpstreamCountsAndHeadInfo) {
    const auto base = rev("HEAD");
    git_ok(root, {"update-ref", "refs/remotes/origin/main", base});
    // Adding the remote writes the fetch refspec that maps refs/heads/main, the merge value
    // configured below, to refs/remotes/origin/main. Without it the upstream could not be named.
    git_ok(root, {"remote", "add", "origin", (work() / "nowhere.git").string()});
    git_ok(root, {"config", "branch.main.remote", "origin"});
    git_ok(root, {"config", "branch.main.merge", "refs/heads/main"});
    auto info = branch_info_of_window(state, "main", std::nullopt);
    ASSERT_TRUE(info);
    EXPECT_EQ(to_json(*info).dump(),
              R"({"head":"main","headCommit":")" + base +
                  R"(","upstream":"origin/main","ahead":0,"behind":0,"operation":null})");

    // One ahead, two behind.
    git_ok(root, {"checkout", "-q", "-b", "theirs"});
    // Two commits here and one on main, all from the same base, give one ahead and two behind.
    commit_file(root, "t1.txt", "1\n");
    const auto theirs = commit_file(root, "t2.txt", "2\n");
    git_ok(root, {"checkout", "-q", "main"});
    commit_file(root, "mine.txt", "m\n");
    // Moves the remote-tracking branch as a fetch would.
    git_ok(root, {"update-ref", "refs/remotes/origin/main", theirs});
    info = branch_info_of_window(state, "main", std::nullopt);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->ahead, 1u);
    EXPECT_EQ(info->behind, 2u);
    auto list = branches_of_window(state, "main", std::nullopt);
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)[0].name, "main");
    EXPECT_EQ((*list)[0].upstream, "origin/main");
    EXPECT_EQ((*list)[0].ahead, 1u);
    EXPECT_EQ((*list)[0].behind, 2u);

    // The remote-tracking reference gone: still named, no counts.
    git_ok(root, {"update-ref", "-d", "refs/remotes/origin/main"});
    info = branch_info_of_window(state, "main", std::nullopt);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->upstream, "origin/main");
    EXPECT_EQ(info->ahead, 0u);
    EXPECT_EQ(info->behind, 0u);

    // Detached.
    git_ok(root, {"checkout", "-q", "--detach"});
    info = branch_info_of_window(state, "main", std::nullopt);
    ASSERT_TRUE(info);
    // Without a branch there is no head name and no upstream, since the upstream is configured per
    // branch, but the commit is still known.
    EXPECT_EQ(info->head, std::nullopt);
    EXPECT_EQ(info->upstream, std::nullopt);
    EXPECT_EQ(info->head_commit, rev("HEAD"));
    list = branches_of_window(state, "main", std::nullopt);
    ASSERT_TRUE(list);
    for (const auto& b : *list) EXPECT_FALSE(b.current) << b.name;
}

TEST_F(BranchesSuite, NamesThatAreNotUtf8AreShownWithReplacements) {
    // The byte e9 alone is not valid UTF-8, though git accepts it in a reference name.
    git_ok(root, {"update-ref", "refs/heads/caf\xe9", rev("HEAD")});
    git_ok(root, {"update-ref", "refs/tags/t\xff", rev("HEAD")});
    auto list = branches_of_window(state, "main", std::nullopt);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    // The bad byte becomes one replacement character, which is the bytes ef bf bd in UTF-8. main
    // is checked out and takes the first place.
    EXPECT_EQ((*list)[1].name, "caf\xef\xbf\xbd");
    auto tags = tags_of_window(state, "main", std::nullopt);
    ASSERT_TRUE(tags);
    EXPECT_EQ(*tags, (std::vector<std::string>{"t\xef\xbf\xbd"}));
}

TEST_F(BranchesSuite, FreshRepositoryHasAHeadNameAndNoBranches) {
    // The fixture's repository already has a commit, so it is replaced by one without.
    fs::remove_all(root);
    init_repo(root, true);
    auto info = branch_info_of_window(state, "main", std::nullopt);
    ASSERT_TRUE(info) << info.error().message();
    // HEAD names main before that branch exists, so there is a name but no commit.
    EXPECT_EQ(info->head, "main");
    EXPECT_EQ(info->head_commit, std::nullopt);
    EXPECT_EQ(info->operation, std::nullopt);
    auto list = branches_of_window(state, "main", std::nullopt);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty());
}

TEST(BranchesOperationProbe, MarkerFilesInTheirOrder) {
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> folders;
        std::optional<std::string> operation;
    };
    // The rows with more than one marker fix the precedence: a rebase folder before MERGE_HEAD,
    // cherry-pick before merge, merge before bisect, bisect before revert. A rebase-apply folder
    // means am unless it holds the file rebasing.
    const std::vector<Case> cases = {
        {{}, {}, std::nullopt},
        {{"rebase-apply/applying"}, {"rebase-apply"}, "am"},
        {{"rebase-apply/rebasing"}, {"rebase-apply"}, "rebase"},
        {{}, {"rebase-apply"}, "am"},
        {{"rebase-merge/interactive"}, {"rebase-merge"}, "rebase"},
        {{"MERGE_HEAD"}, {"rebase-merge"}, "rebase"},
        {{"CHERRY_PICK_HEAD", "MERGE_HEAD"}, {}, "cherry-pick"},
        {{"MERGE_HEAD", "BISECT_LOG"}, {}, "merge"},
        {{"BISECT_LOG", "REVERT_HEAD"}, {}, "bisect"},
        {{"REVERT_HEAD"}, {"sequencer"}, "revert"},
        {{"CHERRY_PICK_HEAD", "sequencer/todo"}, {"sequencer"}, "cherry-pick"},
        {{}, {"MERGE_HEAD"}, std::nullopt},  // a folder is no marker file
    };
    // The process number keeps test processes that run at the same time out of each other's
    // folder.
    const fs::path base = fs::temp_directory_path() / ("tarnwick-probe-" + std::to_string(::getpid()));
    for (const auto& c : cases) {
        // Markers left from the row before would change the answer, so the folder is emptied
        // first.
        fs::remove_all(base);
        fs::create_directories(base);
        // Folders go first because some of the marker files lie inside them.
        for (const auto& folder : c.folders) fs::create_directories(base / folder);
        for (const auto& file : c.files) write_file(base / file, "x\n");
        EXPECT_EQ(operation_in_git_dir(base), c.operation) << ::testing::PrintToString(c.files);
    }
    fs::remove_all(base);
}

TEST_F(BranchesSuite, OperationInProgressIsReported) {
    git_ok(root, {"checkout", "-q", "-b", "feature"});
    // Both branches rewrite the same file from the same base, which makes the merge conflict.
    commit_file(root, "README.md", "feature\n");
    git_ok(root, {"checkout", "-q", "main"});
    commit_file(root, "README.md", "main\n");
    testing::git_ok(root, {"config", "merge.conflictstyle", "merge"});
    // The merge stops on its conflict.
    platform::SpawnOptions options;
    // A merge that stops on a conflict exits with an error by design, so the result is dropped.
    // What counts is the MERGE_HEAD it leaves behind.
    options.argv = {"git", "-C", root.string(), "merge", "feature"};
    (void)platform::run_and_capture(options);
    auto info = branch_info_of_window(state, "main", std::nullopt);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->operation, "merge");
}

TEST_F(BranchesSuite, NewBranchNamesTakeTheRulesOfAThreadsBranch) {
    struct Case {
        std::string name;
        std::optional<std::string> refused;  // the message, or created under the trimmed name
    };
    using namespace std::string_literals;
    // HEAD is refused and head is not, so the comparison minds the case. The last name needs the s
    // suffix: as a plain literal it would end at the zero byte and be the valid name "cut".
    const std::vector<Case> cases = {
        {"  feature/x  ", std::nullopt},
        {"head", std::nullopt},
        {"HEAD", "'HEAD' is not a valid branch name"},
        {"", "'' is not a valid branch name"},
        {"   ", "'' is not a valid branch name"},
        {"-x", "'-x' is not a valid branch name"},
        {"a..b", "'a..b' is not a valid branch name"},
        {"bad~name", "'bad~name' is not a valid branch name"},
        {"with space", "'with space' is not a valid branch name"},
        {"x.lock", "'x.lock' is not a valid branch name"},
        {"@{u}", "'@{u}' is not a valid branch name"},
        {"@", "'@' is not a valid branch name"},
        {"refs/heads/main", "'refs/heads/main' is not a valid branch name"},
        {"cut\0here"s, "'cut\0here' is not a valid branch name"s},
    };
    for (const auto& c : cases) {
        auto made = create_branch_in_window(state, "main", std::nullopt, c.name, std::nullopt, false);
        // Read in each round, because the call of an accepted name would otherwise be counted for
        // the next row.
        auto seen = calls();
        if (c.refused) {
            ASSERT_FALSE(made) << c.name;
            EXPECT_EQ(made.error().message(), "git error: " + *c.refused);
            EXPECT_TRUE(seen.empty()) << c.name;  // refused before git runs
        } else {
            ASSERT_TRUE(made) << c.name << ": " << made.error().message();
            // The one call is the branch command itself; checking the name costs none.
            ASSERT_EQ(seen.size(), 1u) << c.name;
        }
    }
    // The list shows that the refused names left no branch and that the accepted one was trimmed.
    EXPECT_EQ(git_ok(root, {"for-each-ref", "--format=%(refname:short)", "refs/heads"}),
              "feature/x\nhead\nmain\n");
    EXPECT_TRUE(history->entries().empty());  // no label without checkout
}

TEST_F(BranchesSuite, StartPointAndCheckout) {
    // Stays one commit behind main, so a branch made there can be told from one made at HEAD.
    git_ok(root, {"branch", "release-1"});
    commit_file(root, "later.txt", "later\n");
    ASSERT_TRUE(create_branch_in_window(state, "main", std::nullopt, "from-release", std::string("release-1"),
                                        false));
    auto seen = calls();
    ASSERT_EQ(seen.size(), 1u);
    // The "--" keeps git from taking the name or the start point for an option.
    EXPECT_EQ(seen[0], "branch -- from-release release-1");
    EXPECT_EQ(rev("from-release"), rev("release-1"));

    ASSERT_TRUE(create_branch_in_window(state, "main", std::nullopt, "spaces", std::string("   "), false));
    // A blank start point counts as none given: the command has no third argument and the branch
    // starts at HEAD.
    EXPECT_EQ(calls().back(), "branch -- spaces");
    EXPECT_EQ(rev("spaces"), rev("main"));

    // Trimmed before the check, so the leading space does not hide the dash.
    auto bad = create_branch_in_window(state, "main", std::nullopt, "other", std::string(" -x"), false);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "git error: invalid start point");
    EXPECT_TRUE(calls().empty());  // refused before git runs

    auto unknown =
        create_branch_in_window(state, "main", std::nullopt, "other", std::string("nowhere"), false);
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().message().starts_with("git error: unknown revision nowhere: "))
        << unknown.error().message();

    auto existing = create_branch_in_window(state, "main", std::nullopt, "release-1", std::nullopt, false);
    ASSERT_FALSE(existing);
    EXPECT_NE(existing.error().message().find("already exists"), std::string::npos)
        << existing.error().message();

    calls();
    // README.md is the same on main and release-1, so git carries the edit along and the switch is
    // not refused.
    write_file(root / "README.md", "edited\n");
    ASSERT_TRUE(
        create_branch_in_window(state, "main", std::nullopt, "topic", std::string("release-1"), true));
    // With checkout a single switch -c both makes the branch and moves to it, and the labels are
    // recorded around it.
    EXPECT_EQ(calls().back(), "switch -c topic release-1");
    EXPECT_EQ(branches_trimmed(git_ok(root, {"branch", "--show-current"})), "topic");
    auto labels = history->labels();
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front(), "Before Git checkout");
    EXPECT_EQ(labels.back(), "After Git checkout");
}

TEST_F(BranchesSuite, LocalBranchCheck) {
    // A remote-tracking branch that also ends in main, which must not pass for the local one.
    git_ok(root, {"update-ref", "refs/remotes/origin/main", rev("HEAD")});
    auto repo = handle();
    EXPECT_TRUE(ensure_local_branch(*repo, " main "));
    EXPECT_EQ(failure_text(ensure_local_branch(*repo, "origin/main").error()),
              "'origin/main' is not a local branch");
    EXPECT_EQ(failure_text(ensure_local_branch(*repo, " ").error()), "invalid revision ''");
    EXPECT_EQ(failure_text(ensure_local_branch(*repo, "-q").error()), "invalid revision '-q'");
}

TEST_F(BranchesSuite, TagsListedByNameInByteOrder) {
    auto empty = tags_of_window(state, "main", std::nullopt);
    // No tags is an empty list and not an error.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    for (std::string name : {"beta", "alpha", "Alpha", "alpha-2"}) git_ok(root, {"tag", name});
    git_ok(root, {"tag", "-a", "-m", "notes", "release/1"});
    auto tags = tags_of_window(state, "main", std::nullopt);
    ASSERT_TRUE(tags);
    // Capital letters sort before small ones in byte order, and "alpha" before "alpha-2" as its
    // prefix. The annotated tag is listed by its name like the others.
    EXPECT_EQ(*tags, (std::vector<std::string>{"Alpha", "alpha", "alpha-2", "beta", "release/1"}));
}

TEST_F(BranchesSuite, TagsCreatedLightweightAnnotatedAndMoved) {
    const auto first = rev("HEAD");
    // A message of blanks counts as none, so the tag is a lightweight one that points straight at
    // the commit, as the object type below confirms.
    ASSERT_TRUE(
        create_tag_in_window(state, "main", std::nullopt, "  stable ", "HEAD", std::string("  "), false));
    EXPECT_EQ(calls().back(), "tag -- stable HEAD");
    EXPECT_EQ(branches_trimmed(git_ok(root, {"cat-file", "-t", "stable"})), "commit");

    // The text goes to git through standard input, as "-F -" shows, so quotes, line ends and shell
    // characters arrive unchanged.
    const std::string message = "Release one\n\nWith $(no) shell `here` and 'quotes'";
    ASSERT_TRUE(create_tag_in_window(state, "main", std::nullopt, "v1", "main", message, false));
    EXPECT_EQ(calls().back(), "tag -a -F - -- v1 main");
    EXPECT_EQ(branches_trimmed(git_ok(root, {"cat-file", "-t", "v1"})), "tag");
    // Git ends the stored message with one line end and the listing adds another.
    EXPECT_EQ(git_ok(root, {"tag", "-l", "--format=%(contents)", "v1"}), message + "\n\n");

    const auto second = commit_file(root, "next.txt", "n\n");
    auto again = create_tag_in_window(state, "main", std::nullopt, "stable", second, std::nullopt, false);
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().message().find("already exists"), std::string::npos) << again.error().message();
    // Peels a tag down to its commit, so the comparison would hold for an annotated tag too. The
    // refused attempt has moved nothing.
    EXPECT_EQ(rev("stable^{commit}"), first);
    // Force adds -f, and the existing tag then moves to the second commit.
    ASSERT_TRUE(create_tag_in_window(state, "main", std::nullopt, "stable", second, std::nullopt, true));
    EXPECT_EQ(calls().back(), "tag -f -- stable " + second);
    EXPECT_EQ(rev("stable^{commit}"), second);

    struct Refused {
        std::string name;
        std::string commit;
        std::string message;
        // Tells how far a bad request gets: a blank name or one with a dash is refused without
        // git, while other names take one call to check. A bad or unknown revision adds none, so
        // no tag command is run for it.
        std::size_t git_calls;
    };
    const std::vector<Refused> refused = {
        {"-stable", "HEAD", "git error: '-stable' is not a valid tag name", 0},
        {" ", "HEAD", "git error: '' is not a valid tag name", 0},
        {"with space", "HEAD", "git error: 'with space' is not a valid tag name", 1},
        {"ok", " --output=x", "git error: invalid revision '--output=x'", 1},
        {"ok", "nowhere", "git error: unknown revision nowhere: ", 1},
    };
    for (const auto& r : refused) {
        auto made = create_tag_in_window(state, "main", std::nullopt, r.name, r.commit, std::nullopt, false);
        ASSERT_FALSE(made) << r.name;
        EXPECT_TRUE(made.error().message().starts_with(r.message)) << made.error().message();
        // Also clears the log for the next row.
        EXPECT_EQ(calls().size(), r.git_calls) << r.name;
    }
    EXPECT_EQ(git_ok(root, {"tag", "-l"}), "stable\nv1\n");
}

TEST_F(BranchesSuite, StashIndicesMatchGitsNames) {
    auto none = stashes_of_window(state, "main", std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    for (int i = 0; i < 3; ++i) {
        write_file(root / "README.md", "change " + std::to_string(i) + "\n");
        // The newest stash has index 0, so after the loop "stash 2" is at 0 and "stash 0" at 2.
        ASSERT_TRUE(stash_push_in_window(state, "main", std::nullopt, "  stash " + std::to_string(i) + " ",
                                         false, false));
    }
    // The message is passed on untrimmed: its two leading spaces follow the separating one. The
    // space at its end is missing here because calls() strips it.
    EXPECT_EQ(calls().back(), "stash push -q -m   stash 2");
    auto stashes = stashes_of_window(state, "main", std::nullopt);
    ASSERT_TRUE(stashes);
    ASSERT_EQ(stashes->size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const auto& entry = (*stashes)[i];
        EXPECT_EQ(entry.index, i);
        // Compares with git's own entry for the same reference, so a list in the wrong order would
        // fail even if its indices were right.
        EXPECT_EQ(entry.message,
                  branches_trimmed(git_ok(root, {"log", "-g", "-1", "--format=%gs", stash_ref(i)})));
        // Stash times come from whole seconds, so no fraction of a second may appear.
        EXPECT_EQ(std::fmod(entry.time_ms, 1000.0), 0.0);
    }
    EXPECT_NE((*stashes)[0].message.find("stash 2"), std::string::npos);

    // Apply the middle one, keeping it; then drop it and pop the newest.
    ASSERT_TRUE(stash_apply_in_window(state, "main", std::nullopt, 1, false, false, std::nullopt));
    EXPECT_EQ(calls().back(), "stash apply -q stash@{1}");
    EXPECT_EQ(read_file(root / "README.md"), "change 1\n");
    // Undoes the applied change, since the pop below would otherwise meet a modified README.md and
    // be refused.
    git_ok(root, {"checkout", "--", "README.md"});
    // Dropping an entry renumbers the ones after it: "stash 0" moves from 2 to 1, and to 0 once
    // the newest is popped.
    ASSERT_TRUE(stash_drop_in_window(state, "main", std::nullopt, 1));
    EXPECT_EQ(calls().back(), "stash drop -q stash@{1}");
    ASSERT_TRUE(stash_apply_in_window(state, "main", std::nullopt, 0, true, false, std::nullopt));
    EXPECT_EQ(calls().back(), "stash pop -q stash@{0}");
    EXPECT_EQ(read_file(root / "README.md"), "change 2\n");
    stashes = stashes_of_window(state, "main", std::nullopt);
    ASSERT_EQ(stashes->size(), 1u);
    EXPECT_NE((*stashes)[0].message.find("stash 0"), std::string::npos);

    // One entry is left by now, so index 7 names none and git's refusal comes back as an error.
    auto missing = stash_drop_in_window(state, "main", std::nullopt, 7);
    EXPECT_FALSE(missing);

    auto labels = history->labels();
    EXPECT_EQ(std::ranges::count(labels, "Before Git stash"), 3);
    EXPECT_EQ(std::ranges::count(labels, "Before Git unstash"), 2);
    // Three pushes, one apply and one pop each record a label before and after, which makes ten.
    EXPECT_EQ(labels.size(), 10u);  // the drops record nothing
}

TEST(BranchesStashArgs, OptionsInTheirOrder) {
    EXPECT_EQ(stash_push_args(std::nullopt, false, false), (std::vector<std::string>{"stash", "push", "-q"}));
    // A message of blanks leaves -m out, while one with other text is passed with its spaces, as "
    // m " below shows.
    EXPECT_EQ(stash_push_args(std::string(" \t"), false, false),
              (std::vector<std::string>{"stash", "push", "-q"}));
    EXPECT_EQ(stash_push_args(std::string(""), true, true),
              (std::vector<std::string>{"stash", "push", "-q", "--include-untracked", "--keep-index"}));
    EXPECT_EQ(stash_push_args(std::string(" m "), false, true),
              (std::vector<std::string>{"stash", "push", "-q", "--keep-index", "-m", " m "}));
    // The second argument chooses between apply and pop, the third adds --index.
    EXPECT_EQ(stash_apply_args(3, false, true),
              (std::vector<std::string>{"stash", "apply", "-q", "--index", "stash@{3}"}));
    EXPECT_EQ(stash_apply_args(0, true, false),
              (std::vector<std::string>{"stash", "pop", "-q", "stash@{0}"}));
}

TEST_F(BranchesSuite, StashBranchNameRefusedBeforeGitRuns) {
    write_file(root / "README.md", "set aside\n");
    // A stash has to exist, so that the branch name is the one reason left for the refusals below.
    ASSERT_TRUE(stash_push_in_window(state, "main", std::nullopt, std::nullopt, false, false));
    // Drops the push from the log, because the rows compare the whole list of calls.
    calls();
    struct Case {
        std::string branch;
        std::string message;
        std::vector<std::string> git;
    };
    // Blank names and names with a leading dash are refused without git; others are put to
    // check-ref-format. In no row does a stash command follow.
    const std::vector<Case> cases = {
        {"", "git error: '' is not a valid branch name", {}},
        {"   ", "git error: '' is not a valid branch name", {}},
        {" -b", "git error: '-b' is not a valid branch name", {}},
        {"bad~name",
         "git error: 'bad~name' is not a valid branch name",
         {"check-ref-format --branch bad~name"}},
    };
    for (const auto& c : cases) {
        auto made = stash_apply_in_window(state, "main", std::nullopt, 0, true, true, c.branch);
        ASSERT_FALSE(made) << c.branch;
        EXPECT_EQ(made.error().message(), c.message);
        EXPECT_EQ(calls(), c.git) << c.branch;
    }
    // The refusals came before the pop, so the entry is still there.
    EXPECT_EQ(stashes_of_window(state, "main", std::nullopt)->size(), 1u);

    // With a branch given the command is stash branch, whatever the pop argument says. Git drops
    // the entry after applying it that way, so the list ends up empty although pop is false.
    ASSERT_TRUE(
        stash_apply_in_window(state, "main", std::nullopt, 0, false, false, std::string(" from-stash ")));
    EXPECT_EQ(calls(), (std::vector<std::string>{"check-ref-format --branch from-stash",
                                                 "stash branch from-stash stash@{0}"}));
    EXPECT_EQ(branches_trimmed(git_ok(root, {"branch", "--show-current"})), "from-stash");
    EXPECT_EQ(read_file(root / "README.md"), "set aside\n");
    EXPECT_TRUE(stashes_of_window(state, "main", std::nullopt)->empty());
}

}  // namespace
}  // namespace tarnwick::vcs
