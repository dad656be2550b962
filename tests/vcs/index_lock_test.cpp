// An index.lock left by a crash: told apart from one a live git holds, offered for removal only
// when stale, and once removed, a stage and a rebase abort go through.
#include <gtest/gtest.h>

#include <thread>

#include "git/index_lock.h"
#include "platform/process.h"
#include "vcs/commands.h"
#include "vcs/operations.h"
#include "vcs/staging.h"
#include "window_repo.h"

namespace tarnwick::vcs {
namespace {

using namespace std::chrono_literals;
using testing::commit_file;
using testing::git_ok;
using testing::write_file;

class StaleIndexLock : public WindowRepoTest {
protected:
    fs::path lock() const { return root / ".git" / "index.lock"; }
    // A lock as a git killed with the program leaves it: made before this program started.
    void leave_lock(std::chrono::seconds age) {
        write_file(lock(), "");
        fs::last_write_time(lock(), fs::file_time_type::clock::from_sys(git::program_start() - age));
    }
    Result<void> stage(const std::string& name) {
        return change_whole_files(state, "main", {(root / name).string()}, WholeFileChange::stage);
    }
    Result<void> abort_rebase() {
        return operation_in_window(state, "main", std::nullopt, 5, AbortOperation{},
                                   [](const std::string&) {});
    }
};

TEST_F(StaleIndexLock, AStaleLockIsOfferedRemovedAndTheWorkGoesOn) {
    // A rebase stopped on a conflict.
    git_ok(root, {"checkout", "-q", "-b", "topic"});
    commit_file(root, "README.md", "topic\n");
    git_ok(root, {"checkout", "-q", "main"});
    commit_file(root, "README.md", "main\n");
    git_ok(root, {"checkout", "-q", "topic"});
    platform::SpawnOptions rebase;
    rebase.argv = {"git", "-C", root.string(), "rebase", "main"};
    ASSERT_TRUE(platform::run_and_capture(rebase));
    ASSERT_TRUE(fs::exists(root / ".git" / "rebase-merge"));
    write_file(root / "new.txt", "new\n");

    EXPECT_EQ(index_lock_of_window(state, "main", std::nullopt).value(), std::nullopt);
    // A lock made since the start may belong to a git at work: shown, never removed.
    leave_lock(-5s);
    auto fresh = index_lock_of_window(state, "main", std::nullopt);
    ASSERT_TRUE(fresh && *fresh);
    EXPECT_EQ((**fresh)["stale"], false);
    EXPECT_FALSE(remove_index_lock_of_window(state, "main", std::nullopt));
    EXPECT_TRUE(fs::exists(lock()));

    leave_lock(3600s);
    for (auto failed : {stage("new.txt"), abort_rebase()}) {
        ASSERT_FALSE(failed);
        EXPECT_NE(failed.error().message().find("index.lock was left before this program started"),
                  std::string::npos)
            << failed.error().message();
    }
    auto stale = index_lock_of_window(state, "main", std::nullopt);
    ASSERT_TRUE(stale && *stale);
    EXPECT_EQ((**stale)["lock"], lock().string());
    EXPECT_EQ((**stale)["stale"], true);

    auto removed = remove_index_lock_of_window(state, "main", std::nullopt);
    ASSERT_TRUE(removed) << removed.error().message();
    EXPECT_FALSE(fs::exists(lock()));
    auto staged = stage("new.txt");
    ASSERT_TRUE(staged) << staged.error().message();
    auto aborted = abort_rebase();
    ASSERT_TRUE(aborted) << aborted.error().message();
    EXPECT_FALSE(fs::exists(root / ".git" / "rebase-merge"));
    EXPECT_FALSE(remove_index_lock_of_window(state, "main", std::nullopt));  // none left to remove
}

TEST_F(StaleIndexLock, AGitOfOursRunningInTheRepositoryKeepsOnlyALockNewerThanTheProgram) {
    platform::SpawnOptions waiting;
    waiting.argv = {"git", "-C", root.string(), "-c", "alias.wait=!sleep 30", "wait"};
    auto child = platform::spawn_process(waiting);
    ASSERT_TRUE(child);
    for (auto deadline = std::chrono::steady_clock::now() + 30s; !git::git_of_ours_running_in(root);) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(20ms);
    }
    leave_lock(-5s);
    auto held = git::index_lock_of(root / ".git", root);
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->stale);
    EXPECT_NE(held->reason.find("a git of this program is still running"), std::string::npos) << held->reason;
    EXPECT_FALSE(git::remove_stale_index_lock(root / ".git", root));
    EXPECT_TRUE(fs::exists(lock()));
    // A lock older than the program is no git's of ours, whatever of ours runs meanwhile.
    leave_lock(3600s);
    auto left = git::index_lock_of(root / ".git", root);
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->stale);
    EXPECT_TRUE(git::remove_stale_index_lock(root / ".git", root));
    EXPECT_FALSE(fs::exists(lock()));
    child->kill_group();
    (void)child->wait();
}

}  // namespace
}  // namespace tarnwick::vcs
