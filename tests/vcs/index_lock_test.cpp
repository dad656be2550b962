// An index.lock that no live process holds (its git was killed): offered for removal and, once
// removed, a stage and a rebase abort go through. One a live process holds (a `git commit` waiting
// in its editor, a process that has it open or names it in GIT_INDEX_FILE) is never offered, and
// its removal is refused, also when the holder appeared after the lock was told stale.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "git/index_lock.h"
#include "platform/process.h"
#include "vcs/branches/operations.h"
#include "vcs/status/commands.h"
#include "vcs/status/staging.h"
#include "window_repo.h"

namespace tarnwick::vcs {
namespace {

using namespace std::chrono_literals;
using testing::commit_file;
using testing::git_ok;
using testing::write_file;

class StaleIndexLock : public WindowRepoTest {
protected:
    void TearDown() override {
        for (auto& child : children_) {
            child.kill_group();
            (void)child.wait();
        }
        WindowRepoTest::TearDown();
    }

    fs::path lock() const { return root / ".git" / "index.lock"; }
    // A lock as a killed git leaves it.
    void leave_lock() { write_file(lock(), ""); }
    Result<void> stage(const std::string& name) {
        return change_whole_files(state, "main", {(root / name).string()}, WholeFileChange::stage);
    }
    Result<void> abort_rebase() {
        return operation_in_window(state, "main", std::nullopt, 5, AbortOperation{},
                                   [](const std::string&) {});
    }
    nlohmann::ordered_json told() {
        auto found = index_lock_of_window(state, "main", std::nullopt);
        EXPECT_TRUE(found && *found);
        return found && *found ? **found : nlohmann::ordered_json();
    }
    static bool names_pid(const nlohmann::ordered_json& lock, pid_t pid) {
        for (const auto& holder : lock["holders"])
            if (holder["pid"] == pid) return true;
        return false;
    }

    // Starts `argv` (its output dropped), which writes the file `ready` once it holds what it holds
    // and then waits on a pipe nobody writes to; answers its pid once `ready` is there.
    pid_t start_holder(std::vector<std::string> argv, platform::EnvEntries env, const fs::path& cwd) {
        const std::string n = std::to_string(started_++);
        const fs::path fifo = work() / ("wait-" + n);
        const fs::path ready = work() / ("ready-" + n);
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        platform::SpawnOptions options;
        options.argv = std::move(argv);
        options.cwd = cwd;
        options.out = platform::Stdio::null;
        options.err = platform::Stdio::null;
        options.env.set = std::move(env);
        options.env.set.push_back({"HOLD_FIFO", fifo.string()});
        options.env.set.push_back({"HOLD_READY", ready.string()});
        auto started = platform::spawn_process(options);
        EXPECT_TRUE(started);
        if (!started) return 0;
        children_.push_back(std::move(*started));
        for (auto deadline = std::chrono::steady_clock::now() + 60s; !fs::exists(ready);) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the holder did not get ready";
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        return children_.back().pid();
    }
    void end_holders() {
        for (auto& child : children_) {
            child.kill_group();
            (void)child.wait();
        }
        children_.clear();
    }
    // A killed holder's own children (an editor) end a moment after it is reaped.
    void wait_until_stale() {
        for (auto deadline = std::chrono::steady_clock::now() + 60s;;) {
            auto found = git::index_lock_of(root / ".git", root);
            ASSERT_TRUE(found);
            if (found->stale) return;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << found->reason;
            std::this_thread::sleep_for(20ms);
        }
    }

    std::vector<platform::Process> children_;
    int started_ = 0;
};

TEST_F(StaleIndexLock, ALockNobodyHoldsIsOfferedRemovedAndTheWorkGoesOn) {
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
    leave_lock();
    for (auto failed : {stage("new.txt"), abort_rebase()}) {
        ASSERT_FALSE(failed);
        EXPECT_NE(failed.error().message().find("No running process holds the index.lock"), std::string::npos)
            << failed.error().message();
    }
    auto stale = told();
    EXPECT_EQ(stale["lock"], lock().string());
    EXPECT_EQ(stale["stale"], true);
    EXPECT_EQ(stale["holders"], nlohmann::ordered_json::array());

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

// Each holder keeps the lock while it lives, whenever the lock was made; once it is killed the lock
// is nobody's and goes.
TEST_F(StaleIndexLock, ALiveHolderKeepsTheLockUntilItIsKilled) {
    const fs::path editor = work() / "editor.sh";
    write_file(editor, "#!/bin/sh\n: > \"$HOLD_READY\"\nexec cat \"$HOLD_FIFO\"\n");
    ::chmod(editor.c_str(), 0755);
    const std::string waits = ": > \"$HOLD_READY\"; exec cat \"$HOLD_FIFO\"";
    struct Holder {
        std::string name;
        bool lock_first;  // the test leaves the lock; else the holder makes it
        std::vector<std::string> argv;
        platform::EnvEntries env;
        bool in_repository;
    };
    const std::vector<Holder> holders = {
        {"an outside git commit waiting in its editor",
         false,
         {"git", "commit", "-a"},
         {{"GIT_EDITOR", editor.string()}},
         true},
        {"a process with the lock open",
         true,
         {"sh", "-c", "exec 3<\"" + lock().string() + "\"; " + waits},
         {},
         false},
        {"a process whose GIT_INDEX_FILE names the lock",
         true,
         {"sh", "-c", waits},
         {{"GIT_INDEX_FILE", lock().string()}},
         false},
    };
    for (const auto& holder : holders) {
        SCOPED_TRACE(holder.name);
        write_file(root / "README.md", "changed for " + holder.name + "\n");
        if (holder.lock_first) leave_lock();
        const pid_t pid = start_holder(holder.argv, holder.env, holder.in_repository ? root : work());
        ASSERT_TRUE(fs::exists(lock()));
        // As old as a commit started before this program: the lock's age tells nothing.
        fs::last_write_time(lock(), fs::file_time_type::clock::now() - 1h);

        auto held = told();
        EXPECT_EQ(held["stale"], false);
        EXPECT_TRUE(names_pid(held, pid)) << held.dump();
        EXPECT_NE(held["reason"].get<std::string>().find("a git is running"), std::string::npos);
        auto refused = remove_index_lock_of_window(state, "main", std::nullopt);
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().message().find("the index.lock stays"), std::string::npos)
            << refused.error().message();
        EXPECT_TRUE(fs::exists(lock()));
        // A change of ours that fails on it says whose it is.
        auto blocked = stage("README.md");
        ASSERT_FALSE(blocked);
        EXPECT_NE(blocked.error().message().find("The index.lock stays: a git is running"), std::string::npos)
            << blocked.error().message();

        end_holders();
        ASSERT_TRUE(fs::exists(lock()));
        wait_until_stale();
        EXPECT_EQ(told()["stale"], true);
        auto removed = remove_index_lock_of_window(state, "main", std::nullopt);
        ASSERT_TRUE(removed) << removed.error().message();
        EXPECT_FALSE(fs::exists(lock()));
        auto staged = stage("README.md");
        EXPECT_TRUE(staged) << staged.error().message();
        git_ok(root, {"reset", "-q", "--hard"});
    }
}

// Our own status and history reads run git without optional locks: one that runs while a dead
// git's lock lies there does not keep that lock from being offered and removed.
TEST_F(StaleIndexLock, AGitRunWithoutOptionalLocksHoldsNothing) {
    leave_lock();
    for (const auto& [argv, env] : std::vector<std::pair<std::vector<std::string>, platform::EnvEntries>>{
             {{"git", "--no-optional-locks", "-c", "core.quotepath=off", "cat-file", "--batch"}, {}},
             {{"git", "cat-file", "--batch"}, {{"GIT_OPTIONAL_LOCKS", "0"}}},
         }) {
        SCOPED_TRACE(argv[1]);
        platform::SpawnOptions options;
        options.argv = argv;
        options.cwd = root;
        options.in = platform::Stdio::pipe;  // it waits on its input while the lock is looked at
        options.out = platform::Stdio::null;
        options.err = platform::Stdio::null;
        options.env.set = env;
        auto started = platform::spawn_process(options);
        ASSERT_TRUE(started);
        children_.push_back(std::move(*started));
        const fs::path cmdline = fs::path("/proc") / std::to_string(children_.back().pid()) / "cmdline";
        for (auto deadline = std::chrono::steady_clock::now() + 60s;;) {
            std::ifstream in(cmdline);
            std::string first;
            std::getline(in, first, '\0');
            if (fs::path(first).filename() == "git") break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the reading git did not start";
            std::this_thread::sleep_for(10ms);
        }
        auto lock_now = told();
        EXPECT_EQ(lock_now["stale"], true) << lock_now.dump();
        end_holders();
    }
    EXPECT_TRUE(git::remove_stale_index_lock(root / ".git", root));
    EXPECT_FALSE(fs::exists(lock()));
}

TEST_F(StaleIndexLock, TheRemovalLooksAgainAndRefusesAHolderThatCameSinceTheLockWasTold) {
    leave_lock();
    EXPECT_EQ(told()["stale"], true);
    const pid_t pid = start_holder(
        {"sh", "-c", "exec 3<\"" + lock().string() + "\"; : > \"$HOLD_READY\"; exec cat \"$HOLD_FIFO\""}, {},
        work());
    auto refused = git::remove_stale_index_lock(root / ".git", root);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("pid " + std::to_string(pid)), std::string::npos)
        << refused.error().message();
    EXPECT_TRUE(fs::exists(lock()));
    end_holders();
    wait_until_stale();
    EXPECT_TRUE(git::remove_stale_index_lock(root / ".git", root));
    EXPECT_FALSE(fs::exists(lock()));
}

}  // namespace
}  // namespace tarnwick::vcs
