/*
 * Adds, lists, excludes and removes linked worktrees in real repositories on disk. The fixture
 * makes one repository, and slot() names folders in the .worktrees tree beside it, a position that
 * decides whether an unregistered folder may be removed. Adding a worktree also writes to the
 * repository's exclude file, so several tests compare that file's text. Removal answers with a
 * list of leftovers, where empty means that nothing stayed behind, and each leftover tells whether
 * it is on disk or in git. Messages are compared as literal text, so a change of wording has to be
 * made here too.
 */
#include "git/worktree.h"

#include <sys/stat.h>

#include <gmock/gmock.h>

#include "core/ignore_match.h"
#include "git/paths.h"
#include "git/queries.h"
#include "git_fixture.h"

namespace tarnwick::git {
namespace {

using tarnwick::testing::commit_file;
using tarnwick::testing::git_ok;
using tarnwick::testing::init_repo;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class WorktreeTest : public tarnwick::testing::GitTest {
protected:
    void SetUp() override { init_repo(repo); }

    // This shape, .worktrees, then the repository's folder name, then one name, is what the
    // ownership check accepts as a slot; the ownership and removal tests depend on it.
    fs::path slot(const std::string& name) const { return work() / ".worktrees" / "repo" / name; }
    std::string exclude_file() const { return read_file(repo / ".git" / "info" / "exclude"); }
    // rev-parse ends the id with a line feed, which is cut off so that the result compares equal
    // to an id from commit_file.
    std::string head_of(const std::string& ref) const {
        auto out = git_ok(repo, {"rev-parse", ref});
        return out.substr(0, out.find('\n'));
    }

    // Initialised during construction, before SetUp makes the repository there.
    const fs::path repo = work() / "repo";
};

TEST_F(WorktreeTest, AddCreatesTheBranchAtHeadAndExcludesOwnFoldersOnce) {
    const auto wt = slot("feature");
    ASSERT_TRUE(add_worktree(repo, wt, "feature", std::nullopt));
    EXPECT_TRUE(fs::is_regular_file(wt / "README.md"));
    EXPECT_EQ(current_branch(wt), "feature");
    EXPECT_EQ(head_of("feature"), head_of("main"));
    // A new branch must not get an upstream as a side effect.
    EXPECT_EQ(git_config_value(repo, "branch.feature.remote").value(), std::nullopt);

    const std::string exclude = exclude_file();
    for (auto pattern : own_folder_patterns) EXPECT_THAT(exclude, HasSubstr(std::string(pattern) + "\n"));
    // A second worktree finds the patterns already ignored and writes nothing more.
    ASSERT_TRUE(add_worktree(repo, slot("second"), "second", std::nullopt));
    // Comparing the whole text catches a repeated pattern as well as a changed order or ending.
    EXPECT_EQ(exclude_file(), exclude);

    auto paths = list_worktree_paths(repo);
    ASSERT_TRUE(paths);
    // The main worktree is part of the list and comes first, so callers looking for linked ones
    // have to leave it out.
    EXPECT_THAT(*paths, ElementsAre(repo, wt, slot("second")));
}

TEST_F(WorktreeTest, AddFromABaseStartsThereWithoutTracking) {
    // Trunk gets a commit that main lacks and main is checked out again. Base and HEAD now differ,
    // so a worktree that wrongly started at HEAD would show.
    git_ok(repo, {"checkout", "-q", "-b", "trunk"});
    const auto trunk_tip = commit_file(repo, "t.txt", "trunk\n");
    git_ok(repo, {"checkout", "-q", "main"});
    ASSERT_TRUE(add_worktree(repo, slot("task"), "task", "trunk"));
    EXPECT_EQ(head_of("task"), trunk_tip);
    // git can be configured to set up tracking when a branch starts from another one; the new
    // branch must have no merge ref.
    EXPECT_EQ(git_config_value(repo, "branch.task.merge").value(), std::nullopt);
}

TEST_F(WorktreeTest, AddRefusesOptionLikeNamesAndReportsGitFailures) {
    // The last row has a good branch name and a bad base, so both arguments have to be checked.
    for (auto [branch, base] : std::initializer_list<std::pair<std::string, std::optional<std::string>>>{
             {"-f", std::nullopt}, {"--detach", std::nullopt}, {"ok", "--orphan"}}) {
        auto refused = add_worktree(repo, slot("x"), branch, base);
        ASSERT_FALSE(refused) << branch;
        EXPECT_EQ(refused.error().kind_name(), "gitError");
        EXPECT_THAT(refused.error().message(), HasSubstr("could be read as an option"));
    }
    // The refusal comes before any change: neither the folder nor the branch "ok" was made.
    EXPECT_FALSE(fs::exists(slot("x")));
    EXPECT_EQ(local_branch_exists(repo, "ok"), OptionalBool::no);

    // A worktree path that starts with '-' is still a path.
    ASSERT_TRUE(add_worktree(repo, "-dash", "dash", std::nullopt));
    // A relative path is taken from the repository's folder, not from the folder the test runs in.
    EXPECT_TRUE(fs::is_directory(repo / "-dash"));

    // Adding makes a new branch, so a name that exists is git's failure. The message gives the
    // branch, the repository and then git's reason.
    auto taken = add_worktree(repo, slot("again"), "main", std::nullopt);
    ASSERT_FALSE(taken);
    EXPECT_THAT(
        taken.error().message(),
        ::testing::StartsWith("git error: creating a worktree for 'main' in " + repo.string() + ": "));
    EXPECT_THAT(taken.error().message(), HasSubstr("fatal: a branch named 'main' already exists"));
}

TEST_F(WorktreeTest, ExclusionAddsAMissingLineOnceAndKeepsWhatIsThere) {
    const auto file = repo / ".git" / "info" / "exclude";
    // The file's own ending stays: without a final line feed it keeps ending without one.
    for (auto [before, after] : std::initializer_list<std::pair<std::string, std::string>>{
             {"# mine\nkeep-me", "# mine\nkeep-me\n/work-reports/"},
             {"# mine\r\nkeep-me\n", "# mine\r\nkeep-me\n/work-reports/\n"},
             {"", "/work-reports/\n"},
             // Only an exact line counts as there: a longer one or one in a comment does not.
             {"/work-reports/x\n# /work-reports/\n", "/work-reports/x\n# /work-reports/\n/work-reports/\n"},
             {"a\n/work-reports/", "a\n/work-reports/"},
         }) {
        write_file(file, before);
        // Called twice on purpose: the second call must find the line the first one wrote and
        // leave the file alone. In the first row "keep-me" has no line feed, so one is put before
        // the new line and none after it.
        ASSERT_TRUE(ensure_git_excluded(repo, "/work-reports/"));
        ASSERT_TRUE(ensure_git_excluded(repo, "/work-reports/"));
        EXPECT_EQ(read_file(file), after) << before;
    }
    // A missing file is created, this time with a final line feed.
    fs::remove(file);
    ASSERT_TRUE(ensure_git_excluded(repo, "/x/"));
    EXPECT_EQ(read_file(file), "/x/\n");
    // A line feed inside the pattern would turn it into two rules, so it is refused and the file
    // stays as it was.
    EXPECT_FALSE(ensure_git_excluded(repo, "/two/\nlines/"));
    EXPECT_EQ(read_file(file), "/x/\n");

    // A FIFO or an oversized file in its place is refused without waiting or reading it whole, and
    // the oversized one is left as it was.
    fs::remove(file);
    // Opening a FIFO for reading waits until somebody writes to it, so the kind of file has to be
    // looked at first or this test would hang.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_FALSE(ensure_git_excluded(repo, "/x/"));
    fs::remove(file);
    // One byte over the size the ignore matcher allows.
    const std::string huge(app::IgnoreMatcher::kIgnoreFileBytes + 1, 'a');
    write_file(file, huge);
    auto refused = ensure_git_excluded(repo, "/x/");
    ASSERT_FALSE(refused);
    // The error has to name the file, or the user could not tell which one to repair.
    EXPECT_THAT(refused.error().message(), HasSubstr(file.string()));
    EXPECT_EQ(fs::file_size(file), huge.size());
    write_file(file, "/x/\n");

    // From a linked worktree the line lands in the repository's shared file, and the file stays a
    // link when it is one.
    const auto elsewhere = work() / "exclude-kept-elsewhere";
    write_file(elsewhere, "/x/\n");
    fs::remove(file);
    // Replacing the file by a rename onto this path would turn the link into an ordinary file and
    // leave its target without the new line, so the write has to go to the target.
    fs::create_symlink(elsewhere, file);
    ASSERT_TRUE(add_worktree(repo, slot("linked"), "linked", std::nullopt));
    // In a linked worktree .git is a file, so the exclude file cannot be found by adding
    // info/exclude to it; the repository's common folder has to be asked for.
    ASSERT_TRUE(ensure_git_excluded(slot("linked"), "/y/"));
    EXPECT_TRUE(fs::is_symlink(file));
    // Only the start and the end are fixed, because add_worktree has put its own patterns in
    // between.
    EXPECT_THAT(read_file(elsewhere), ::testing::StartsWith("/x/\n"));
    EXPECT_THAT(read_file(elsewhere), ::testing::EndsWith("\n/y/\n"));
    EXPECT_EQ(is_git_ignored(slot("linked"), "/y/file"), true);
    // No temporary file stays beside it.
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr("tmp"))) << entry.path();
}

TEST_F(WorktreeTest, AWorktreesFolderInsideARepositoryIsExcludedThere) {
    // The base holding `.worktrees`, relative to the repository's top, and the line that excludes it.
    int made = 0;
    // The empty base has to stay first: its line "/.worktrees/" is also the end of the longer
    // ones, so counting it after them would find more than one. In the last row "[", "*" and "?"
    // get a backslash so that git takes them literally; "]" and the space need none.
    for (auto [base, line] : std::initializer_list<std::pair<std::string, std::string>>{
             {"", "/.worktrees/"},
             {"sub/deeper", "/sub/deeper/.worktrees/"},
             {"we[ird] *?", "/we\\[ird] \\*\\?/.worktrees/"},
         }) {
        const fs::path slots = base.empty() ? repo / ".worktrees" : repo / base / ".worktrees";
        // The rows share one repository and its branches, so the counter keeps the names apart: w1
        // and w1b, then w2 and w2b.
        const std::string name = "w" + std::to_string(++made);
        ASSERT_TRUE(add_worktree(repo, slots / "repo" / name, name, std::nullopt));
        // The second worktree in the same folder must not add the line again, which the count
        // below checks.
        ASSERT_TRUE(add_worktree(repo, slots / "repo" / (name + "b"), name + "b", std::nullopt));
        const std::string exclude = exclude_file();
        std::size_t count = 0;
        for (auto at = exclude.find(line + "\n"); at != std::string::npos;
             at = exclude.find(line + "\n", at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << exclude;
        // Proves that the lines work and are not merely present: with a wrong escape, git would
        // list the new worktrees as untracked.
        EXPECT_EQ(git_ok(repo, {"status", "--porcelain", "--untracked-files=all"}), "") << base;
    }
    // A worktrees folder outside every repository adds nothing.
    ASSERT_TRUE(add_worktree(repo, slot("outside"), "outside", std::nullopt));
    EXPECT_THAT(exclude_file(), Not(HasSubstr("/src/.worktrees/")));
}

TEST_F(WorktreeTest, AlreadyIgnoredPatternsAreNotWritten) {
    // This pattern has no leading slash but already covers the folder at the top. The skip is
    // decided for each pattern, so /.drovik/ is still written.
    write_file(repo / ".gitignore", ".agent/\n");
    git_ok(repo, {"add", ".gitignore"});
    git_ok(repo, {"commit", "-q", "-m", "ignore"});
    ASSERT_TRUE(add_worktree(repo, slot("w"), "w", std::nullopt));
    EXPECT_THAT(exclude_file(), Not(HasSubstr("/.agent/")));
    EXPECT_THAT(exclude_file(), HasSubstr("/.drovik/\n"));
}

TEST_F(WorktreeTest, RootWorktreesStartFromTheirTrunkAndTheGovernanceRootExcludesReports) {
    git_ok(repo, {"branch", "trunk"});
    // Read before main moves on by one commit, so starting at trunk and starting at HEAD give
    // different ids.
    const auto before = head_of("trunk");
    commit_file(repo, "later.txt", "later\n");
    auto created = create_root_worktree({"gov", repo, slot("dev-gov"), "dev/gov", "trunk", false});
    ASSERT_TRUE(created) << created.error().message();
    EXPECT_EQ(created->branch, "dev/gov");
    EXPECT_EQ(created->repository, "gov");
    EXPECT_FALSE(created->governed);
    EXPECT_EQ(head_of("dev/gov"), before);
    // The root just created has governed false, and this line is written for it.
    EXPECT_THAT(exclude_file(), HasSubstr("/work-reports/\n"));

    // A governed root starting from nothing that exists starts at HEAD.
    auto governed = create_root_worktree({"app", repo, slot("dev-app"), "dev/app", "nowhere", true});
    ASSERT_TRUE(governed);
    // HEAD is main with later.txt, one commit past trunk, so a match can only come from the
    // fallback to HEAD.
    EXPECT_EQ(head_of("dev/app"), head_of("main"));
}

TEST_F(WorktreeTest, ListingTellsLinkedWorktreesFromTheMainOne) {
    ASSERT_TRUE(add_worktree(repo, slot("w"), "w", std::nullopt));
    // Takes just the worktree's path and finds the main worktree from there; no repository has to
    // be named.
    auto linked = is_listed_worktree(slot("w"));
    EXPECT_EQ(linked.kind, WorktreeListing::Kind::listed);
    EXPECT_EQ(linked.main_worktree, repo);
    // The main worktree is "not listed" here but "registered" two lines below: the first question
    // is about linked worktrees only, the second about the whole list. Swapping them would change
    // what removal is allowed to touch.
    EXPECT_EQ(is_listed_worktree(repo).kind, WorktreeListing::Kind::not_listed);
    EXPECT_EQ(is_listed_worktree(work() / "missing").kind, WorktreeListing::Kind::unknown);
    EXPECT_EQ(worktree_registered(repo, repo), OptionalBool::yes);
    EXPECT_EQ(worktree_registered(repo, slot("w")), OptionalBool::yes);
    EXPECT_EQ(worktree_registered(repo, slot("other")), OptionalBool::no);
    EXPECT_EQ(worktree_registered(work() / "missing", slot("w")), OptionalBool::unknown);
    // No list at all, as opposed to an empty one: git could not be asked.
    EXPECT_EQ(list_worktree_paths(work() / "missing"), std::nullopt);
}

TEST_F(WorktreeTest, OwnershipVerdicts) {
    ASSERT_TRUE(add_worktree(repo, slot("w"), "w", std::nullopt));
    // This folder also has the shape of a slot, but git's record comes first and brings the main
    // worktree with it.
    auto registered = check_worktree_ownership(repo, slot("w"));
    EXPECT_EQ(registered.kind, WorktreeOwnership::Kind::registered);
    EXPECT_EQ(registered.main_worktree, repo);

    // git knows nothing of this folder; its position alone makes it a slot.
    fs::create_directories(slot("loose"));
    EXPECT_EQ(check_worktree_ownership(repo, slot("loose")).kind, WorktreeOwnership::Kind::slot);

    fs::create_directories(work() / "elsewhere");
    auto refused = check_worktree_ownership(repo, work() / "elsewhere");
    EXPECT_EQ(refused.kind, WorktreeOwnership::Kind::refused);
    // The folder lies in no repository, so git cannot say whose it is.
    EXPECT_EQ(refused.refusal,
              "no se retira porque no se pudo preguntar a git de quién es y su ruta no es la de un hueco de "
              "worktrees (D-2)");
    // The main worktree itself is never taken for a linked one.
    EXPECT_EQ(check_worktree_ownership(repo, repo).kind, WorktreeOwnership::Kind::refused);
    // The reason differs from the one above: there git could not be asked, here it answered and
    // did not claim the folder as a linked worktree.
    EXPECT_EQ(check_worktree_ownership(repo, repo).refusal,
              "no se retira porque git no lo registra como worktree suyo y su ruta no es la de un hueco de "
              "worktrees (D-2)");
}

TEST_F(WorktreeTest, RemovalTakesTheWorktreeAndItsBranch) {
    ASSERT_TRUE(add_worktree(repo, slot("w"), "w", std::nullopt));
    // git refuses by default to remove a worktree with untracked files, so this checks that
    // removal goes through and discards them.
    write_file(slot("w") / "scratch.txt", "uncommitted");
    auto leftovers = remove_worktree_and_branch(repo, slot("w"), "w");
    EXPECT_THAT(leftovers, IsEmpty());
    EXPECT_FALSE(fs::exists(slot("w")));
    EXPECT_EQ(local_branch_exists(repo, "w"), OptionalBool::no);
    EXPECT_THAT(*list_worktree_paths(repo), ElementsAre(repo));

    // Nothing left to remove: the folder is gone and the branch too; no leftover.
    EXPECT_THAT(remove_worktree_and_branch(repo, slot("w"), "w"), IsEmpty());
}

TEST_F(WorktreeTest, RemovalOfARegisteredWorktreeUsesItsOwnRepository) {
    // The worktree and its branch belong to this second repository; the fixture's own one has no
    // branch "w".
    const auto other = work() / "other";
    init_repo(other);
    const auto wt = work() / ".worktrees" / "other" / "w";
    ASSERT_TRUE(add_worktree(other, wt, "w", std::nullopt));
    // Named with the wrong repository, it is still removed and its own repository pruned.
    EXPECT_THAT(remove_worktree_and_branch(repo, wt, "w"), IsEmpty());
    EXPECT_FALSE(fs::exists(wt));
    EXPECT_THAT(*list_worktree_paths(other), ElementsAre(other));
    // The branch is deleted in the repository that owns the worktree, not in the one passed in.
    EXPECT_EQ(local_branch_exists(other, "w"), OptionalBool::no);
}

TEST_F(WorktreeTest, AFolderOutsideAnySlotIsRefusedAndLeftAlone) {
    const auto stranger = work() / "precious";
    write_file(stranger / "data.txt", "keep");
    auto leftovers = remove_owned_worktree(repo, stranger);
    ASSERT_EQ(leftovers.size(), 1u);
    // The kind tells the caller what is left to deal with: a folder on disk here, a record or
    // branch in git elsewhere.
    EXPECT_EQ(leftovers[0].kind, LeftoverKind::on_disk);
    EXPECT_THAT(leftovers[0].text, ::testing::StartsWith(stranger.string() + " (no se retira porque "));
    // The ownership check has to come before any deletion, so the content must still be whole.
    EXPECT_EQ(read_file(stranger / "data.txt"), "keep");
}

TEST_F(WorktreeTest, AnUnregisteredSlotFolderIsRemoved) {
    // Compare with the test above: neither folder is registered, but this one lies in a slot, and
    // that is enough to remove it.
    write_file(slot("stale") / "f.txt", "x");
    EXPECT_THAT(remove_owned_worktree(repo, slot("stale")), IsEmpty());
    EXPECT_FALSE(fs::exists(slot("stale")));
}

TEST_F(WorktreeTest, AFolderGoneFromDiskButRegisteredIsAGitLeftover) {
    ASSERT_TRUE(add_worktree(repo, slot("w"), "w", std::nullopt));
    git_ok(repo, {"worktree", "lock", slot("w").string()});  // a locked entry survives the prune
    // Deleted behind git's back, so only the registration is left to report.
    fs::remove_all(slot("w"));
    auto leftovers = remove_owned_worktree(repo, slot("w"));
    ASSERT_EQ(leftovers.size(), 1u);
    EXPECT_EQ(leftovers[0].kind, LeftoverKind::in_git);
    EXPECT_EQ(leftovers[0].text, slot("w").string() + " (ya no está en disco, pero git sigue registrándolo)");
}

TEST_F(WorktreeTest, ABranchGitRefusesToDeleteIsLeftBehindWithGitsReason) {
    ASSERT_TRUE(add_worktree(repo, slot("w"), "w", std::nullopt));
    ASSERT_TRUE(add_worktree(repo, slot("holder"), "holder", std::nullopt));
    // The branch is checked out in another worktree: git will not delete it.
    auto leftovers = remove_worktree_and_branch(repo, slot("w"), "holder");
    ASSERT_EQ(leftovers.size(), 1u);
    EXPECT_EQ(leftovers[0].kind, LeftoverKind::in_git);
    EXPECT_THAT(leftovers[0].text, ::testing::StartsWith("branch 'holder' in " + repo.string() +
                                                         " (git error: deleting the branch 'holder': "));
    EXPECT_FALSE(fs::exists(slot("w")));

    // A name that could be read as an option is never handed to git.
    EXPECT_THAT(remove_worktree_and_branch(repo, slot("none"), "--force"), IsEmpty());
    EXPECT_EQ(local_branch_exists(repo, "holder"), OptionalBool::yes);
}

TEST_F(WorktreeTest, ABranchGitCannotTellOfIsLeftBehindNotTakenForGone) {
    ASSERT_TRUE(add_worktree(repo, slot("w"), "w", std::nullopt));
    // A ref store git cannot read, even as root (a folder where packed-refs should be): git can
    // neither delete the branch nor say whether it is there.
    const fs::path packed = repo / ".git" / "packed-refs";
    // The file may not exist yet, which is no error here; if it does, it has to go before a folder
    // can take its name.
    fs::remove(packed);
    fs::create_directory(packed);
    auto leftovers = remove_worktree_and_branch(repo, slot("w"), "w");
    // "Unknown" must end up as a leftover; reading it as "the branch is gone" would hide a branch
    // that is still there.
    ASSERT_EQ(leftovers.size(), 1u);
    EXPECT_EQ(leftovers[0].kind, LeftoverKind::in_git);
    EXPECT_THAT(leftovers[0].text, ::testing::StartsWith("branch 'w' in " + repo.string() + " ("));
    EXPECT_THAT(leftovers[0].text, HasSubstr("packed-refs"));
    // Has to go before the next question, because git can read its refs again only then; the
    // answer shows that the branch was there all along.
    fs::remove(packed);
    EXPECT_EQ(local_branch_exists(repo, "w"), OptionalBool::yes);

    // A repository whose folder is gone holds no branch at all.
    const auto gone = work() / "gone";
    EXPECT_FALSE(remove_branch(gone, "w").has_value());
}

TEST_F(WorktreeTest, NestedCopiesOfTheEngineGoWithTheirWorktree) {
    const auto wt = slot("w");
    ASSERT_TRUE(add_worktree(repo, wt, "w", std::nullopt));
    const auto run = wt / ".drovik" / "runs" / "2024-01-01-run";
    write_file(run / "state.json", "{}");
    const auto copy = run / "worktrees" / "copy";
    // The copy is itself a worktree of the same repository, so git has an entry for it besides the
    // one for the folder around it.
    git_ok(repo, {"worktree", "add", "-q", "-b", "copy-branch", "--", copy.string()});
    // A protected tree: a folder without write permission for its owner.
    write_file(wt / ".drovik" / "protected.json", "{}");
    write_file(wt / "locked" / "f.txt", "x");
    // Without write permission an ordinary user cannot delete the file inside, so removal has to
    // restore the permission first.
    fs::permissions(wt / "locked", fs::perms::owner_read | fs::perms::owner_exec);

    EXPECT_THAT(list_nested_copies(wt), ElementsAre(copy));
    auto report = dismantle_worktree(repo, wt);
    // The failure of the whole and the error of each nested copy are reported apart, so both have
    // to be checked.
    EXPECT_EQ(report.failure, std::nullopt);
    ASSERT_EQ(report.nested.size(), 1u);
    EXPECT_EQ(report.nested[0].path, copy);
    EXPECT_EQ(report.nested[0].error, std::nullopt);
    EXPECT_FALSE(fs::exists(wt));
    // git can keep an entry after its folder is gone until it is pruned, so the list is read only
    // after this.
    ignore_failure(prune_worktrees(repo), "the test reads the worktree list that follows");
    EXPECT_THAT(*list_worktree_paths(repo), ElementsAre(repo));
}

TEST_F(WorktreeTest, NestedCopiesAreFoundOnlyUnderTheLatestRunsFolder) {
    const auto wt = slot("w");
    // A plain folder will do: the search goes by the layout on disk and needs no registration.
    fs::create_directories(wt);
    EXPECT_THAT(list_nested_copies(wt), IsEmpty());
    // A single-run folder (.drovik/run) is not a runs folder: no nested copies.
    fs::create_directories(wt / ".drovik" / "run" / "worktrees" / "c");
    EXPECT_THAT(list_nested_copies(wt), IsEmpty());
    write_file(wt / ".drovik" / "runs" / "a" / "state.json", "{}");
    fs::create_directories(wt / ".drovik" / "runs" / "a" / "worktrees" / "c1");
    // A run without state.json still has its copies found; leaving them out would miss copies when
    // the worktree is taken down.
    fs::create_directories(wt / ".drovik" / "runs" / "b" / "worktrees" / "c2");  // no state.json
    auto copies = list_nested_copies(wt);
    // Sorted so that the check does not depend on the order in which the folders are read.
    std::sort(copies.begin(), copies.end());
    EXPECT_THAT(copies, ElementsAre(wt / ".drovik" / "runs" / "a" / "worktrees" / "c1",
                                    wt / ".drovik" / "runs" / "b" / "worktrees" / "c2"));
}

TEST(WorktreeRemoval, RetryingRemovalTreatsAbsentAsDone) {
    tarnwick::testing::TempDir dir;
    // Absent counts as success, so a removal can be repeated after it was interrupted or already
    // done.
    EXPECT_TRUE(remove_dir_all_retrying(dir.path() / "absent"));
    write_file(dir.path() / "t" / "a" / "b.txt", "x");
    EXPECT_TRUE(remove_dir_all_retrying(dir.path() / "t"));
    EXPECT_FALSE(fs::exists(dir.path() / "t"));
}

}  // namespace
}  // namespace tarnwick::git
