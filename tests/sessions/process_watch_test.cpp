// The agent tree watch on real processes: a wrapper's direct children decide whether its agent is
// present.
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sessions/process_watch.h"
#include "support/temp_home.h"

namespace tarnwick::sessions {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::TempDir;
using tarnwick::testing::write_file;

// A shell running `script`, in its own process group so that the test can end all of it.
pid_t start_tree(const std::string& script) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

void end_tree(pid_t pid) {
    ASSERT_GT(pid, 1);
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

class TreeWatchTest : public ::testing::Test {
protected:
    ~TreeWatchTest() override { forget_agent_jobs(id_); }
    PresenceSink sink() {
        return [this](bool present) {
            std::lock_guard lock(mutex_);
            seen_.push_back(present);
        };
    }
    std::vector<bool> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // A liveness bound: the watch polls, and a loaded two-core machine may be slow to schedule it.
    bool wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (seen().size() >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    static std::size_t listed(const std::string& id) {
        const auto absent = absent_agent_sessions();
        return static_cast<std::size_t>(std::count(absent.begin(), absent.end(), id));
    }

    std::string id_ = "tree-" + std::to_string(::getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::mutex mutex_;
    std::vector<bool> seen_;
};

TEST_F(TreeWatchTest, TwoChildrenKeepThePresenceUntilBothEndAndGrandchildrenDoNotCount) {
    // Two direct children (the subshell's own child is a grandchild and outlives them).
    const pid_t root = start_tree("sleep 0.6 & (sleep 5 & sleep 1.2; exit 0) & wait; exec sleep 30");
    register_agent_job(id_, root, std::chrono::seconds(30), sink());
    ASSERT_TRUE(wait_for(1));
    EXPECT_EQ(seen(), std::vector<bool>{true});
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(seen(), std::vector<bool>{true});  // one child is still there
    ASSERT_TRUE(wait_for(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The root now runs `sleep 30` itself; the orphaned grandchild is nobody's agent.
    EXPECT_EQ(seen(), (std::vector<bool>{true, false}));
    end_tree(root);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(seen().size(), 2u);  // the root's end is no event
    EXPECT_EQ(listed(id_), 0u);
}

TEST_F(TreeWatchTest, GraceWithoutAChildIsAbsentAndListedOncePerEntry) {
    const pid_t root = start_tree("exec sleep 30");
    register_agent_job(id_, root, std::chrono::milliseconds(300), sink());
    register_agent_job(id_, root, std::chrono::milliseconds(300), sink());
    ASSERT_TRUE(wait_for(2));
    EXPECT_EQ(seen(), (std::vector<bool>{false, false}));
    EXPECT_EQ(listed(id_), 2u);
    forget_agent_jobs(id_);
    EXPECT_EQ(listed(id_), 0u);
    end_tree(root);
}

TEST_F(TreeWatchTest, AfterForgettingAKillSaysNothingAndGraceAfterAChildDoesNothing) {
    const pid_t root = start_tree("sleep 30; exit 0");
    register_agent_job(id_, root, std::chrono::milliseconds(800), sink());
    ASSERT_TRUE(wait_for(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(seen(), std::vector<bool>{true});  // the grace after a child does nothing
    forget_agent_jobs(id_);
    end_tree(root);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(seen(), std::vector<bool>{true});
}

}  // namespace
}  // namespace tarnwick::sessions
