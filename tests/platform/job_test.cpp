// Jobs with real processes: a leader, in a pseudo terminal or on pipes, leaves processes that made a
// session of their own, ignore the hang-up, were left by a double fork or cleared their environment;
// whether the leader ends, is stopped or the program exits, none of them is left, and those that came
// to this process are reaped. The reaping takes no exit status that someone else here waits for.
#include "platform/job.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/pty.h"
#include "support/escapees.h"
#include "support/temp_home.h"
#include "support/unprivileged.h"

namespace tarnwick::platform {
namespace {

using namespace std::chrono_literals;
using tarnwick::testing::Escapees;
using tarnwick::testing::KeptJobs;

template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

bool alive(pid_t pid) {
    const auto entry = read_process(pid);
    return entry && entry->state != 'Z' && entry->state != 'X';
}

// A leader that leads a job: on a pseudo terminal or on pipes.
struct Leader {
    std::shared_ptr<Pty> pty;
    std::optional<Process> process;

    Leader(bool on_pty, const std::string& script) {
        Leader& leader = *this;
        if (on_pty) {
            auto pair = open_pty({});
            EXPECT_TRUE(pair);
            auto pty =
                Pty::spawn(std::move(*pair),
                           PtyCommand{.program = "/bin/sh", .args = {"-c", script}, .job = Job::create()});
            EXPECT_TRUE(pty) << (pty ? "" : pty.error().message());
            if (pty) leader.pty = *pty;
        } else {
            auto process = spawn_process({.argv = {"/bin/sh", "-c", script},
                                          .out = Stdio::null,
                                          .err = Stdio::null,
                                          .job = Job::create()});
            EXPECT_TRUE(process) << (process ? "" : process.error().message());
            if (process) leader.process = std::move(*process);
        }
    }
    Leader(const Leader&) = delete;
    Leader& operator=(const Leader&) = delete;
    const std::shared_ptr<Child>& child() const { return pty ? pty->child() : process->child(); }
    void stop() const {
        if (pty) {
            (void)pty->kill();
        } else {
            process->kill_group();
        }
    }
    ~Leader() {
        if (pty) pty->close();
        // A leader a failed test left running.
        if (process) process->kill_group();
        if (pty) (void)pty->kill();
    }
};

enum class Ending { leader_exits, stopped, program_exits };

class Jobs : public ::testing::TestWithParam<std::tuple<bool, Ending>> {
protected:
    tarnwick::testing::TempDir dir_;
};

TEST_P(Jobs, NothingTheJobStartedIsLeftWhereverItWent) {
    const auto [on_pty, ending] = GetParam();
    KeptJobs kept;
    ASSERT_TRUE(kept.ok());
    Escapees escapees(dir_.path(), true);
    const std::string then =
        ending == Ending::leader_exits ? "exit 0\n" : "exec sleep " + escapees.marker() + "\n";
    Leader leader(on_pty, escapees.script() + then);
    ASSERT_TRUE(leader.child());
    ASSERT_TRUE(escapees.started());
    // They all run until the job ends (a leader that exits ends it at once).
    if (ending != Ending::leader_exits) {
        for (pid_t pid : escapees.pids()) EXPECT_TRUE(alive(pid)) << pid;
    }

    if (ending == Ending::stopped) leader.stop();
    if (ending == Ending::program_exits) end_all_jobs();
    // The waiter the program runs beside every leader.
    auto status = leader.child()->wait_for(30s);
    ASSERT_TRUE(status && *status) << "the leader did not end";
    if (ending == Ending::leader_exits) {
        EXPECT_EQ((*status)->code, 0);
    }
    if (ending != Ending::leader_exits) {
        EXPECT_EQ((*status)->signal, SIGKILL);
    }
    EXPECT_TRUE(escapees.none_left()) << escapees.describe_left();
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<bool, Ending>>& info) {
    const char* endings[] = {"LeaderExits", "Stopped", "ProgramExits"};
    return std::string(std::get<0>(info.param) ? "Pty" : "Pipes") +
           endings[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(LeadersAndEndings, Jobs,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(Ending::leader_exits, Ending::stopped,
                                                              Ending::program_exits)),
                         case_name);

TEST(JobReaping, WhatCameToUsIsReapedAndNoStatusAnotherWaitsForIsTaken) {
    tarnwick::testing::TempDir dir;
    KeptJobs kept;
    ASSERT_TRUE(kept.ok());
    // A child its Child waits for, and one forked here that stays in our group, as a library's
    // children do: both ended and not reaped yet.
    auto owned = spawn_process({.argv = {"/bin/sh", "-c", "exit 7"}, .out = Stdio::null, .err = Stdio::null});
    ASSERT_TRUE(owned);
    const pid_t forked = ::fork();
    ASSERT_GE(forked, 0);
    if (forked == 0) ::_exit(9);
    const auto ended = [](pid_t pid) {
        const auto entry = read_process(pid);
        return entry && entry->state == 'Z';
    };
    ASSERT_TRUE(eventually([&] { return ended(owned->pid()) && ended(forked); }));

    // One left by its parent: it comes to us, and once it ends the reaper takes it.
    const fs::path go = dir.path() / "go", pid_file = dir.path() / "pid";
    auto parent = spawn_process(
        {.argv = {"/bin/sh", "-c", "(while [ ! -e \"$1\" ]; do sleep 0.01; done) & echo $! > \"$2\"", "sh",
                  go.string(), pid_file.string()},
         .out = Stdio::null,
         .err = Stdio::null});
    ASSERT_TRUE(parent);
    ASSERT_TRUE(parent->wait());
    pid_t orphan = 0;
    std::ifstream(pid_file) >> orphan;
    ASSERT_GT(orphan, 1);
    ASSERT_TRUE(eventually([&] {
        const auto entry = read_process(orphan);
        return entry && entry->ppid == ::getpid();
    }));
    std::ofstream(go).put('x');
    // The reaper's own round, every 2 s, takes it.
    EXPECT_TRUE(eventually([&] { return !read_process(orphan); })) << "the orphan was not reaped";
    reap_left_children();

    auto owned_status = owned->wait();
    ASSERT_TRUE(owned_status);
    EXPECT_EQ(owned_status->code, 7);
    int status = 0;
    ASSERT_EQ(::waitpid(forked, &status, 0), forked);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 9);
}

TEST(JobReaping, AnUnprivilegedProgramEndsItsJobsToo) {
    tarnwick::testing::TempDir dir;
    const fs::path folder = dir.path() / "open";
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0777);
    tarnwick::testing::let_others_reach(folder / "x", dir.path());
    Escapees escapees(folder);
    const std::string script = escapees.script() + "exit 0\n";
    const std::string failure = tarnwick::testing::run_as_unprivileged(
        [&]() -> std::string {
            if (auto kept = keep_jobs("test"); !kept) return "keep_jobs: " + kept.error().message();
            auto pair = open_pty({});
            if (!pair) return "open_pty: " + pair.error().message();
            auto pty =
                Pty::spawn(std::move(*pair),
                           PtyCommand{.program = "/bin/sh", .args = {"-c", script}, .job = Job::create()});
            if (!pty) return "spawn: " + pty.error().message();
            if (!escapees.started()) return "the escapees did not start";
            if (!(*pty)->child()->wait()) return "the leader could not be waited for";
            if (!escapees.none_left()) return "left: " + escapees.describe_left();
            return {};
        },
        folder);
    EXPECT_EQ(failure, "");
}

// What a crashed program's jobs left: this user's processes whose tag names our data folder and a
// program that no longer runs.
TEST(LeftJobs, OnlyThoseOfAProgramThatIsGoneOverTheSameFolderAreEnded) {
    tarnwick::testing::TempDir dir;
    // Folders of this run's own: another run of this test on the machine tags its jobs with a program
    // that looks gone from here.
    const std::string folder1 = "folder1-" + std::to_string(::getpid());
    const std::string folder2 = "folder2-" + std::to_string(::getpid());
    KeptJobs kept(folder1);
    ASSERT_TRUE(kept.ok());
    Escapees marked(dir.path());
    const auto self = read_process(::getpid());
    const auto init = read_process(1);
    ASSERT_TRUE(self && init);
    const std::string own = std::to_string(::getpid()) + "." + std::to_string(self->start_ticks);
    const std::string gone = std::to_string(::getpid()) + "." + std::to_string(self->start_ticks + 1);
    const std::string other_live = "1." + std::to_string(init->start_ticks);
    const std::string sleep = "exec sleep " + marked.marker();
    struct Case {
        std::string tag;
        std::string script;
        bool ended;
    };
    const std::vector<Case> cases = {
        // Its child cleared its environment: it goes with its parent.
        {folder1 + ":" + gone + ":3", "env -i /bin/sh -c 'exec sleep " + marked.marker() + "' & " + sleep,
         true},
        {folder2 + ":" + gone + ":3", sleep, false},
        {folder1 + ":" + own + ":3", sleep, false},
        {folder1 + ":" + other_live + ":3", sleep, false},
        {folder1, sleep, false},
    };
    std::vector<Process> processes;
    for (const auto& c : cases) {
        auto started = spawn_process({.argv = {"/bin/sh", "-c", c.script},
                                      .env = {.set = {{std::string(kJobVariable), c.tag}}},
                                      .out = Stdio::null,
                                      .err = Stdio::null});
        ASSERT_TRUE(started);
        processes.push_back(std::move(*started));
    }
    struct EndAll {
        std::vector<Process>& processes;
        ~EndAll() {
            for (auto& p : processes) {
                p.kill_group();
                (void)p.wait();
            }
        }
    } end_all{processes};
    // Every sleep runs: the first case's two and one for each other.
    const auto sleeps = [&] {
        std::vector<pid_t> out;
        for (const auto& entry : list_processes())
            if (entry.state != 'Z' &&
                tarnwick::testing::read_cmdline(entry.pid).find(marked.marker()) != std::string::npos)
                out.push_back(entry.pid);
        return out;
    };
    ASSERT_TRUE(eventually([&] { return sleeps().size() == cases.size() + 1; })) << sleeps().size();

    EXPECT_EQ(end_left_jobs(), 2u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].tag);
        if (cases[i].ended) {
            auto status = processes[i].wait_for(30s);
            ASSERT_TRUE(status && *status);
            EXPECT_EQ((*status)->signal, SIGKILL);
        } else {
            EXPECT_TRUE(alive(processes[i].pid()));
        }
    }
    EXPECT_TRUE(eventually([&] { return sleeps().size() == cases.size() - 1; })) << sleeps().size();
}

}  // namespace
}  // namespace tarnwick::platform
