/*
 * Tries to make thread creation, root adding, worktree adding, exclude-file editing and thread
 * deletion act on git data outside the folder they were given. Two set-ups lead out: a `.git` file
 * naming another repository's git folder, and a core.worktree setting naming another work tree.
 * The refusals must name the path or setting at fault, and the tests then look for changes on
 * disk, in git and in the registry. Linked worktrees and submodules, which also keep their git
 * data elsewhere, must still be accepted.
 */
#include <gmock/gmock.h>

#include "git/containment.h"
#include "git/queries.h"
#include "git/worktree.h"
#include "thread_fixture.h"
#include "threads/changes.h"
#include "threads/creation.h"
#include "threads/deletion.h"

namespace tarnwick::threads {
namespace {

using testing::git_ok;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ThreadsTest;
using testing::write_file;

using CreationOutside = ThreadsTest;

// What a repository holds of branches and worktree registrations, to see nothing was added.
std::string refs_and_worktrees(const fs::path& repo) {
    // Ref names alone would miss a worktree added on an existing branch; the registration list
    // catches that one.
    return git_ok(repo, {"for-each-ref", "--format=%(refname)"}) +
           git_ok(repo, {"worktree", "list", "--porcelain"});
}

TEST_F(CreationOutside, AGitFileLeadingOutIsRefusedAndNothingIsMadeThere) {
    const auto outside = repo("outside");
    const std::string before = refs_and_worktrees(outside);
    // A folder of the project whose `.git` file names the other repository's git folder.
    const auto decoy = work() / "decoy";
    // The decoy has no git data of its own, so a git command run in it would read and write the
    // repository `outside`.
    fs::create_directories(decoy);
    write_file(decoy / ".git", "gitdir: " + (outside / ".git").string() + "\n");

    auto created =
        create_thread_with_worktrees(registry_, threads_folder(), new_thread("Fix login", {decoy}));
    ASSERT_FALSE(created);
    EXPECT_THAT(created.error().message(), HasSubstr((outside / ".git").string()));
    EXPECT_EQ(refs_and_worktrees(outside), before);
    // Git makes this folder for the first linked worktree, so its absence shows that none is
    // registered.
    EXPECT_FALSE(fs::exists(outside / ".git" / "worktrees"));
    EXPECT_FALSE(fs::exists(work() / ".worktrees"));
    EXPECT_THAT(registry_.list_threads().value(), IsEmpty());
}

TEST_F(CreationOutside, ACoreWorktreeLeadingOutIsRefused) {
    const auto app = repo("app");
    const auto elsewhere = work() / "elsewhere";
    fs::create_directories(elsewhere);
    // With this setting git takes `elsewhere` as the work tree of app, although the command is run
    // in app.
    git_ok(app, {"config", "core.worktree", elsewhere.string()});
    auto created = create_thread_with_worktrees(registry_, threads_folder(), new_thread("Fix login", {app}));
    ASSERT_FALSE(created);
    EXPECT_THAT(created.error().message(), HasSubstr("core.worktree"));
    EXPECT_FALSE(fs::exists(work() / ".worktrees"));
}

TEST_F(CreationOutside, ALinkedWorktreeAndASubmoduleStayAccepted) {
    const auto app = repo("app");
    const auto linked = work() / "linked";
    // A linked worktree also has a `.git` file that points away, here into
    // app/.git/worktrees/linked. It passes because that registration points back at this checkout.
    git_ok(app, {"worktree", "add", "-q", "-b", "side", linked.string()});
    EXPECT_EQ(git::git_folders_outside(linked), std::nullopt);
    EXPECT_EQ(git::git_folders_outside(app), std::nullopt);

    const auto lib = repo("lib");
    // Git refuses the file protocol for submodule clones by default, so a local path needs it
    // allowed for this command.
    git_ok(app, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", lib.string(), "vendor/lib"});
    EXPECT_EQ(git::git_folders_outside(app / "vendor" / "lib"), std::nullopt);

    // A registration that names another checkout is not this one's.
    const auto copy = work() / "copy";
    fs::create_directories(copy);
    // The copy names the same registration as `linked`, but the registration points back at
    // `linked`, so a valid target alone is not enough.
    write_file(copy / ".git", "gitdir: " + (app / ".git" / "worktrees" / "linked").string() + "\n");
    EXPECT_NE(git::git_folders_outside(copy), std::nullopt);
}

TEST_F(CreationOutside, AddingARootWhoseGitFileLeadsOutIsRefusedAndNothingIsMadeThere) {
    const auto app = repo("app");
    const auto thread = create("Fix login", {app});
    const auto outside = repo("outside");
    const std::string before = refs_and_worktrees(outside);
    const auto decoy = work() / "decoy";
    fs::create_directories(decoy);
    write_file(decoy / ".git", "gitdir: " + (outside / ".git").string() + "\n");

    // The thread already exists here, so besides leaving `outside` alone the refusal must keep the
    // record at its one root.
    auto added = add_thread_root(registry_, threads_folder(), thread.id, decoy, Role::governed);
    ASSERT_FALSE(added);
    EXPECT_THAT(added.error().message(), HasSubstr((outside / ".git").string()));
    EXPECT_EQ(refs_and_worktrees(outside), before);
    EXPECT_EQ(registry_.get_thread(thread.id).value().roots.size(), 1u);
}

TEST_F(CreationOutside, EveryWorktreeAddedIsRefusedWhereTheGitFoldersLeadOut) {
    const auto outside = repo("outside");
    const std::string before = refs_and_worktrees(outside);
    const auto decoy = work() / "decoy";
    // The subfolder has no `.git` entry; git finds the decoy's by walking up, so the check has to
    // follow the same walk.
    fs::create_directories(decoy / "sub");
    write_file(decoy / ".git", "gitdir: " + (outside / ".git").string() + "\n");
    const auto moved = repo("moved");
    fs::create_directories(work() / "elsewhere");
    git_ok(moved, {"config", "core.worktree", (work() / "elsewhere").string()});
    // The repository itself, a folder below its top, and a work tree set elsewhere.
    for (const auto& [folder, named] :
         std::vector<std::pair<fs::path, std::string>>{{decoy, (outside / ".git").string()},
                                                       {decoy / "sub", (outside / ".git").string()},
                                                       {moved, "core.worktree"}}) {
        SCOPED_TRACE(folder.string());
        // The target lies in the test's own work folder, so the refusal can only come from the
        // source repository's git folders.
        auto made = git::add_worktree(folder, work() / "slots" / folder.filename(), "side", std::nullopt);
        ASSERT_FALSE(made);
        EXPECT_THAT(made.error().message(), HasSubstr(named));
        EXPECT_FALSE(fs::exists(work() / "slots" / folder.filename()));
    }
    EXPECT_EQ(refs_and_worktrees(outside), before);
    // Nor is a line added to the exclude file there.
    const std::string excluded = testing::read_file(outside / ".git" / "info" / "exclude");
    // The exclude file lives in the git folder, so writing it for the decoy would edit the one in
    // `outside`.
    auto refused = git::ensure_git_excluded(decoy, "/work-reports/");
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message(), HasSubstr((outside / ".git").string()));
    EXPECT_EQ(testing::read_file(outside / ".git" / "info" / "exclude"), excluded);
    // An ordinary repository still gets its worktree.
    EXPECT_TRUE(git::add_worktree(repo("plain"), work() / "slots" / "plain", "side", std::nullopt));
}

TEST_F(CreationOutside, ADeletionTouchesNothingInARepositoryWhoseGitFoldersLeadOutSinceItsCreation) {
    const auto app = repo("app");
    const auto thread = create("Fix login", {app});
    const fs::path worktree = thread.roots.front().worktree;
    // The repository's work tree is sent elsewhere after the thread was made.
    fs::create_directories(work() / "elsewhere");
    // At creation the repository was in order, so the deletion has to check again instead of
    // relying on the earlier acceptance.
    git_ok(app, {"config", "core.worktree", (work() / "elsewhere").string()});

    auto deleted = delete_thread_checked(registry_, threads_folder(), thread.id, true, true, nullptr);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().kind_name(), "threadNotFullyRemoved");
    EXPECT_THAT(deleted.error().message(), HasSubstr("core.worktree"));
    // With the setting gone the branch query reads an ordinary repository again, and both branch
    // and worktree must have survived the refused deletion.
    git_ok(app, {"config", "--unset", "core.worktree"});
    EXPECT_EQ(git::local_branch_exists(app, "fix-login"), git::OptionalBool::yes);
    EXPECT_TRUE(fs::exists(worktree));
    // Still there, marked, for the user to delete again.
    EXPECT_TRUE(registry_.get_thread(thread.id).value().deleting);
}

}  // namespace
}  // namespace tarnwick::threads
