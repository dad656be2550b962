#include <gmock/gmock.h>

#include "git/containment.h"
#include "thread_fixture.h"
#include "threads/creation.h"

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
    return git_ok(repo, {"for-each-ref", "--format=%(refname)"}) +
           git_ok(repo, {"worktree", "list", "--porcelain"});
}

TEST_F(CreationOutside, AGitFileLeadingOutIsRefusedAndNothingIsMadeThere) {
    const auto outside = repo("outside");
    const std::string before = refs_and_worktrees(outside);
    // A folder of the project whose `.git` file names the other repository's git folder.
    const auto decoy = work() / "decoy";
    fs::create_directories(decoy);
    write_file(decoy / ".git", "gitdir: " + (outside / ".git").string() + "\n");

    auto created =
        create_thread_with_worktrees(registry_, threads_folder(), new_thread("Fix login", {decoy}));
    ASSERT_FALSE(created);
    EXPECT_THAT(created.error().message(), HasSubstr((outside / ".git").string()));
    EXPECT_EQ(refs_and_worktrees(outside), before);
    EXPECT_FALSE(fs::exists(outside / ".git" / "worktrees"));
    EXPECT_FALSE(fs::exists(work() / ".worktrees"));
    EXPECT_THAT(registry_.list_threads().value(), IsEmpty());
}

TEST_F(CreationOutside, ACoreWorktreeLeadingOutIsRefused) {
    const auto app = repo("app");
    const auto elsewhere = work() / "elsewhere";
    fs::create_directories(elsewhere);
    git_ok(app, {"config", "core.worktree", elsewhere.string()});
    auto created = create_thread_with_worktrees(registry_, threads_folder(), new_thread("Fix login", {app}));
    ASSERT_FALSE(created);
    EXPECT_THAT(created.error().message(), HasSubstr("core.worktree"));
    EXPECT_FALSE(fs::exists(work() / ".worktrees"));
}

TEST_F(CreationOutside, ALinkedWorktreeAndASubmoduleStayAccepted) {
    const auto app = repo("app");
    const auto linked = work() / "linked";
    git_ok(app, {"worktree", "add", "-q", "-b", "side", linked.string()});
    EXPECT_EQ(git::git_folders_outside(linked), std::nullopt);
    EXPECT_EQ(git::git_folders_outside(app), std::nullopt);

    const auto lib = repo("lib");
    git_ok(app, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", lib.string(), "vendor/lib"});
    EXPECT_EQ(git::git_folders_outside(app / "vendor" / "lib"), std::nullopt);

    // A registration that names another checkout is not this one's.
    const auto copy = work() / "copy";
    fs::create_directories(copy);
    write_file(copy / ".git", "gitdir: " + (app / ".git" / "worktrees" / "linked").string() + "\n");
    EXPECT_NE(git::git_folders_outside(copy), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::threads
