// The pieces a chain launch decides with, on real repositories: the task's branch and worktree, the
// worktree's state, the task's repository on disk, the launches in flight and the shelf for runs.
#include "chain/worktree_lookups.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chain/chain_worktree.h"
#include "chain/launch.h"
#include "chain/launches.h"
#include "chain/names.h"
#include "chain/task_repository.h"
#include "chain_test_support.h"
#include "core/folders.h"
#include "git/git_fixture.h"
#include "governance/mark_done.h"

namespace tarnwick::chain {
namespace {

using tarnwick::testing::commit_file;
using tarnwick::testing::git_ok;
using tarnwick::testing::init_repo;
using tarnwick::testing::write_file;

// Gives each test a repository at ws/app, so the workspace folder ws can also hold the governance
// repository and the .worktrees folder beside it.
class ChainLookups : public tarnwick::testing::GitTest {
protected:
    ChainLookups() { init_repo(repo()); }
    fs::path repo() const { return work() / "ws" / "app"; }
    // The branches of one call all start at the commit checked out now, so only their names tell
    // them apart.
    void branches(std::initializer_list<std::string> names) {
        for (const auto& name : names) git_ok(repo(), {"branch", name});
    }
};

// T-8/old is not counted beside feature/T-8, so no tie is logged for T-8. Where two branches do
// share a key, the expected pick is the first in byte order: T-7-fix before old-T-7, and
// fix/old-T-9 before team/T-9-login.
TEST_F(ChainLookups, TheBranchOfAKey) {
    branches({"T-7-fix", "old-T-7", "feature/T-8", "T-8/old", "team/T-9-login", "fix/old-T-9",
              "0123456789abcdef"});
    // The key may be a shortened identifier: 01234567 is the first half of 0123456789abcdef, which
    // that row passes in full as the fallback. Finding no branch is an empty optional, not an
    // error.
    struct Case {
        std::string key, fallback;
        std::optional<std::string> branch;
        bool logged;
    };
    for (const auto& c :
         std::initializer_list<Case>{{"T-7", "T-7", "T-7-fix", true},
                                     {"T-8", "T-8", "feature/T-8", false},
                                     {"T-9", "T-9", "fix/old-T-9", true},
                                     {"01234567", "0123456789abcdef", "0123456789abcdef", false},
                                     {"T-10", "T-10", std::nullopt, false}}) {
        std::optional<std::string> found;
        const auto lines =
            testing::logged_lines([&] { found = find_branch_for_key(repo(), c.key, c.fallback); });
        EXPECT_EQ(found, c.branch) << c.key;
        // The emptiness check has to come first, because front() on an empty vector is undefined
        // and the rows without a tie may log nothing.
        EXPECT_EQ(!lines.empty() && lines.front().starts_with("[runs] 2 branches share the key"), c.logged)
            << c.key;
    }
    // Created only after the table has run: with a branch named exactly T-7 present, the first row
    // could no longer expect T-7-fix.
    branches({"T-7"});
    EXPECT_EQ(find_branch_for_key(repo(), "T-7", "T-7"), "T-7") << "the exact name wins";
}

TEST_F(ChainLookups, TheBranchNameAndItsWorktree) {
    // Thirty repeats of "word " make 150 characters, more than the 100 a branch name may have. A
    // result of 91 to 100 characters that still ends in the key shows that the title is what gets
    // cut.
    std::string title;
    while (title.size() < 150) title += "word ";
    const auto slug = chain_slug(title, "T-1");
    const auto branch = chain_branch_name(std::nullopt, repo(), slug, "T-1");
    EXPECT_LE(branch.size(), 100u);
    EXPECT_GT(branch.size(), 90u);
    EXPECT_TRUE(branch.ends_with("-T-1"));
    // With an empty slug the key stands alone, without a leading dash.
    EXPECT_EQ(chain_branch_name(std::nullopt, repo(), "", "T-1"), "T-1");
    // The governance checkout is itself a worktree below .worktrees, yet the result must sit under
    // ws and not nest a second .worktrees. The slash in the branch becomes a dash, so the branch
    // takes a single folder under app.
    const auto governance = work() / "ws" / ".worktrees" / "gov" / "dev";
    EXPECT_EQ(governance::worktree_path_in_workspace(governance, repo(), "feature/login").value(),
              work() / "ws" / ".worktrees" / "app" / "feature-login");
}

// The steps build on each other: a check sees the branch, commit and folders left by the ones
// before it, so moving a line changes what the later checks test.
TEST_F(ChainLookups, TheStateOfATaskWorktree) {
    const auto worktree = work() / "ws" / ".worktrees" / "app" / "t";
    const auto kind = [&](const std::string& branch,
                          const std::optional<DevelopmentTarget>& target) -> std::string {
        auto state = inspect_task_worktree(repo(), worktree, branch, target);
        return state ? std::string(state.value() == WorktreeState::fresh      ? "fresh"
                                   : state.value() == WorktreeState::reusable ? "reusable"
                                                                              : "withRun")
                     : std::string(state.error().kind_name());
    };
    EXPECT_EQ(kind("t", std::nullopt), "fresh");
    // t still points at main's commit, so there is nothing to merge and the refusal is about the
    // missing worktree alone.
    git_ok(repo(), {"branch", "t"});
    EXPECT_EQ(kind("t", DevelopmentTarget{repo(), "main"}), "chainBranchWithoutTree");
    git_ok(repo(), {"checkout", "-q", "t"});
    commit_file(repo(), "own.txt", "own\n");
    // main must be checked out again, because git refuses to add a worktree for a branch that is
    // checked out elsewhere. t now has a commit main lacks: with a target this counts as awaiting
    // a merge, and without one the answer is again the missing tree.
    git_ok(repo(), {"checkout", "-q", "main"});
    EXPECT_EQ(kind("t", DevelopmentTarget{repo(), "main"}), "chainBranchAwaitsMerge");
    EXPECT_EQ(kind("t", std::nullopt), "chainBranchWithoutTree");
    fs::create_directories(worktree);
    EXPECT_EQ(kind("t", std::nullopt), "chainWorktreeUnavailable") << "a folder git does not know";
    fs::remove_all(worktree);
    git_ok(repo(), {"worktree", "add", "-q", worktree.string(), "t"});
    EXPECT_EQ(kind("t", std::nullopt), "reusable");
    // One run folder with a state file is enough to turn the reusable worktree into one with a
    // run.
    write_file(worktree / ".drovik" / "runs" / "r1" / "state.json", "{}");
    EXPECT_EQ(kind("t", std::nullopt), "withRun");
    EXPECT_EQ(kind("gone", std::nullopt), "chainTreeWithoutBranch");
    // A plain rename leaves git's record of the worktree at the old path. The answer is fresh all
    // the same, so a record whose folder is gone does not block a launch.
    fs::rename(worktree, worktree.parent_path() / "moved");
    EXPECT_EQ(kind("gone", std::nullopt), "fresh");
}

// One requirement is changed step by step, so fields set earlier, such as the spec, stay in force
// for the later checks.
TEST_F(ChainLookups, TheTasksRepositoryOnDisk) {
    const auto governance = work() / "ws" / "gov";
    init_repo(governance);
    fs::create_directories(governance / "docs");
    const threads::Root app{repo().string(), repo().string(), threads::Role::governed};
    const auto other = work() / "ws" / "other";
    init_repo(other);
    const threads::Root second{other.string(), other.string(), threads::Role::governed};
    const auto kind = [&](const TaskRequirement& requirement,
                          const std::vector<threads::Root>& roots) -> std::string {
        auto answer = task_repository_on_disk(requirement, governance, roots);
        return answer ? std::string(answer->mounted ? "mounted" : "unmounted")
                      : std::string(answer.error().kind_name());
    };
    TaskRequirement requirement;
    // With neither resources nor a repository named, the number of roots decides: one is taken,
    // none or two are refused.
    EXPECT_EQ(kind(requirement, {app}), "mounted");
    EXPECT_EQ(kind(requirement, {}), "governedRootMissing");
    EXPECT_EQ(kind(requirement, {app, second}), "governedRootAmbiguous");
    // docs exists in the governance repository but not in app, so the only root is turned down.
    requirement.owns_resources = {"docs/*.md"};
    EXPECT_EQ(kind(requirement, {app}), "chainTaskOutsideGovernedRoot");
    fs::create_directories(other / "docs");
    EXPECT_EQ(kind(requirement, {app, second}), "governedRootAmbiguous")
        << "the second root holds the folder";
    // One acceptable entry is enough: app still has no docs folder for docs/x.md.
    requirement.owns_resources = {"*.md", "docs/x.md"};
    EXPECT_EQ(kind(requirement, {app}), "mounted") << "an entry without a folder accepts the root";
    // docs/../../x starts inside and still leaves the root: docs is one level down, the first ..
    // returns to the root and the second goes above it.
    for (const char* entry : {"../x", "/etc/passwd", "docs/../../x"}) {
        requirement.owns_resources = {entry};
        EXPECT_EQ(kind(requirement, {app}), "pathOutsideRoot") << entry;
    }
    requirement.owns_resources.clear();
    // A repository named without its resolved entry in repo is an error; the single root is not
    // used in its place.
    requirement.repository = "app";
    EXPECT_EQ(kind(requirement, {app}), "chainTaskRepositoryUnresolved");
    requirement.repo = TaskRequirement::Repository{"app", repo().string(), {"auth"}};
    requirement.domain = "billing";
    EXPECT_EQ(kind(requirement, {app}), "chainSpecRepositoryMismatch");
    requirement.domain = "auth";
    // The task's domain now agrees with the repository, and the spec's domain alone causes the
    // mismatch. Its value is read without the quotes and the trailing comment.
    write_file(governance / "spec.md", "---\ntitle: x\ndomain: \"api\" # owner\n---\n");
    requirement.spec = "spec.md";
    EXPECT_EQ(kind(requirement, {app}), "chainSpecRepositoryMismatch");
    EXPECT_EQ(spec_front_matter_domain(governance, "spec.md"), "api");
    // DOM-GLOBAL is accepted although the repository lists only auth. When app is not among the
    // roots, the repository is still found by its path but reported as unmounted.
    write_file(governance / "spec.md", "---\ndomain: DOM-GLOBAL\n---\n");
    EXPECT_EQ(kind(requirement, {app}), "mounted");
    EXPECT_EQ(kind(requirement, {second}), "unmounted");
    // Git run inside sub would answer for app, so a working git command there proves too little:
    // the path has to be the repository's own top folder.
    requirement.repo->path = (repo() / "sub").string();
    fs::create_directories(repo() / "sub");
    EXPECT_EQ(kind(requirement, {second}), "chainTaskRepositoryAbsent") << "a folder inside a repository";
}

// A claim is held under a task number and an optional identifier, where nullopt stands for the
// whole task. A whole-task claim and an identifier claim of one task exclude each other whichever
// comes first, while two different identifiers can launch together.
TEST(TaskLaunchClaims, ASecondLaunchOfOneTaskIsRefused) {
    auto launches = std::make_shared<TaskLaunches>();
    auto first = claim_task_launch(launches, 1, "T-7");
    ASSERT_TRUE(first);
    EXPECT_EQ(claim_task_launch(launches, 1, "T-7").error().kind_name(), "identifierAlreadyLaunching");
    EXPECT_EQ(claim_task_launch(launches, 1, std::nullopt).error().kind_name(), "taskAlreadyLaunching");
    EXPECT_TRUE(claim_task_launch(launches, 1, "T-8")) << "another identifier of the task";
    auto whole = claim_task_launch(launches, 2, std::nullopt);
    ASSERT_TRUE(whole);
    EXPECT_EQ(claim_task_launch(launches, 2, "T-1").error().kind_name(), "taskAlreadyLaunching");
    first->release();
    EXPECT_TRUE(claim_task_launch(launches, 1, "T-7")) << "released, then dropped again at once";
    { auto dropped = std::move(*whole); }
    // Destroying the claim must also remove its entry from the shared set, or task 2 would stay
    // refused.
    EXPECT_FALSE(launches->contains({2, std::nullopt}));
}

class RunShelf : public tarnwick::testing::GitTest {};

TEST_F(RunShelf, TwoRecordsOfOneBranchInOneSecondKeepTwoCopies) {
    const auto worktree = work() / "wt";
    write_file(worktree / ".drovik" / "runs" / "r1" / "state.json", "{\"n\":1}");
    write_file(worktree / ".drovik" / "notes.txt", "n");
    write_file(work() / "outside.txt", "outside");
    // The link's target lies outside .drovik, so following it would copy a file that is not part
    // of the record.
    fs::create_symlink(work() / "outside.txt", worktree / ".drovik" / "link");
    const auto shelf = data_dir() / "runs";
    std::vector<fs::path> kept;
    // The second pass finds the same record again, so preserving has to leave the source in place
    // and pick a new destination even within the same second.
    for (int i = 0; i < 2; ++i) {
        auto outcome = preserve_run_record(worktree, "feature/login", shelf);
        EXPECT_TRUE(outcome.fully_preserved());
        ASSERT_TRUE(outcome.destination);
        kept.push_back(*outcome.destination);
    }
    EXPECT_NE(kept[0], kept[1]);
    for (const auto& copy : kept) {
        EXPECT_EQ(copy.parent_path(), shelf / "feature" / "login");
        EXPECT_EQ(tarnwick::testing::read_file(copy / "runs" / "r1" / "state.json"), "{\"n\":1}");
        EXPECT_TRUE(fs::is_symlink(copy / "link")) << "a link is kept as a link";
    }
}

// Branch folders and run folders share the runs folder, so a branch whose first path segment is an
// existing run's folder would be shelved inside that run. The bare name and the name with /x are
// both refused.
TEST_F(RunShelf, ABranchMeetingARunsDocumentsFolderIsRefused) {
    write_file(data_dir() / "runs" / "2026-01-01T000000Z-abcdef12" / "context" / "c.md", "c");
    EXPECT_TRUE(check_shelf_of_branch("feature/login"));
    EXPECT_EQ(check_shelf_of_branch("2026-01-01T000000Z-abcdef12").error().kind_name(),
              "chainWorktreeUnavailable");
    EXPECT_EQ(check_shelf_of_branch("2026-01-01T000000Z-abcdef12/x").error().kind_name(),
              "chainWorktreeUnavailable");
}

}  // namespace
}  // namespace tarnwick::chain
