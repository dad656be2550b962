// The agent tree watch on real processes: a wrapper's direct children decide whether its agent is
// present.
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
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

// The live direct children of `pid`, as /proc lists them.
std::size_t live_children(pid_t pid) {
    std::size_t count = 0;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream in(it->path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 4 > stat.size()) continue;
        const char state = stat[close + 2];
        if (state != 'Z' && state != 'X' && std::strtol(stat.c_str() + close + 4, nullptr, 10) == pid)
            ++count;
    }
    return count;
}

// Lets a child blocked on reading `fifo` go on.
void release(const fs::path& fifo) {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << fifo;
    ASSERT_EQ(::write(fd, "\n", 1), 1);
    ::close(fd);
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
    static bool eventually(const std::function<bool()>& condition,
                           std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    bool wait_for(std::size_t count) {
        return eventually([&] { return seen().size() >= count; });
    }
    // Until the tree thread has read /proc wholly after now, so it has seen what holds now.
    static bool full_pass() {
        const auto passes = agent_tree_passes();
        return eventually([&] { return agent_tree_passes() >= passes + 2; });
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
    TempDir dir;
    const auto first = dir.path() / "first", second = dir.path() / "second";
    ASSERT_EQ(::mkfifo(first.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(second.c_str(), 0600), 0);
    // Two direct children, each ending when the test lets it; the second one's own child is a
    // grandchild and outlives it.
    const pid_t root = start_tree("(read x < '" + first.string() + "') & (sleep 30 & read x < '" +
                                  second.string() + "'; exit 0) & wait; exec sleep 30");
    register_agent_job(id_, root, std::chrono::seconds(30), sink());
    ASSERT_TRUE(wait_for(1));
    EXPECT_EQ(seen(), std::vector<bool>{true});
    release(first);
    ASSERT_TRUE(eventually([&] { return live_children(root) == 1; }));
    ASSERT_TRUE(full_pass());
    EXPECT_EQ(seen(), std::vector<bool>{true});  // one child is still there
    release(second);
    ASSERT_TRUE(wait_for(2));
    // The root now runs `sleep 30` itself; the orphaned grandchild is nobody's agent.
    ASSERT_TRUE(eventually([&] { return live_children(root) == 0; }));
    ASSERT_TRUE(full_pass());
    EXPECT_EQ(seen(), (std::vector<bool>{true, false}));
    end_tree(root);
    ASSERT_TRUE(eventually([&] { return agent_watches(id_) == 0; }));  // the watch saw the end
    EXPECT_EQ(seen().size(), 2u);                                      // the root's end is no event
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
    ASSERT_TRUE(eventually([&] { return live_children(root) == 1; }));
    register_agent_job(id_, root, std::chrono::milliseconds(800), sink());
    ASSERT_TRUE(eventually([&] { return agent_graces_over(id_); }));
    EXPECT_EQ(seen(), std::vector<bool>{true});  // the grace after a child does nothing
    forget_agent_jobs(id_);
    // Nothing is left watched that could speak for the session.
    EXPECT_EQ(agent_watches(id_), 0u);
    end_tree(root);
    EXPECT_EQ(seen(), std::vector<bool>{true});
}

// A child the tree thread has not seen yet when the grace ends still counts.
TEST_F(TreeWatchTest, AChildStartedJustBeforeTheGraceEndsIsPresence) {
    const pid_t root = start_tree("sleep 30; exit 0");
    ASSERT_TRUE(eventually([&] { return live_children(root) == 1; }));
    register_agent_job(id_, root, std::chrono::milliseconds(0), sink());
    ASSERT_TRUE(eventually([&] { return agent_graces_over(id_); }));
    EXPECT_EQ(seen(), std::vector<bool>{true});
    EXPECT_EQ(listed(id_), 0u);
    end_tree(root);
}

}  // namespace
}  // namespace tarnwick::sessions
