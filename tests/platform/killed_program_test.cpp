// A program killed with SIGKILL takes its jobs' processes with it: a session on a pseudo terminal
// and a job on pipes, each with processes that left its session, ignored the hang-up, were left by
// a double fork, cleared their environment, or did all of that at once. The program is this test
// binary started again as the stand-in below.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/job.h"
#include "platform/pty.h"
#include "support/escapees.h"
#include "support/temp_home.h"

namespace tarnwick::platform {
namespace {

using namespace std::chrono_literals;
using tarnwick::testing::Escapees;

constexpr const char* kStandInFolder = "TARNWICK_KILLED_PROGRAM";

template <class F>
bool within(std::chrono::milliseconds limit, F condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

// The leader's script: the escapees, then one that clears its environment and leaves its session
// and group at once, then the leader waits.
std::string leader_script(const Escapees& escapees, const fs::path& free_pid) {
    const std::string file = "'" + free_pid.string() + "'";
    return escapees.script() +
           "env -i /usr/bin/setsid /bin/sh -c 'trap \"\" HUP; echo $$ > \"$1\"; exec sleep " +
           escapees.marker() + "' sh " + file + " &\n" + "while [ ! -s " + file +
           " ]; do sleep 0.01; done\n" + "exec sleep " + escapees.marker() + "\n";
}

// The stand-in program: keeps jobs as the program does, starts a session and a job on pipes, says
// what it started, and waits to be killed. Does nothing unless started as the stand-in.
TEST(KilledProgram, StandIn) {
    const char* folder_text = std::getenv(kStandInFolder);
    if (!folder_text) return;
    const fs::path folder = folder_text;
    ASSERT_TRUE(keep_jobs("killed"));
    Escapees session(folder / "session", true);
    Escapees run(folder / "run", true);
    auto pair = open_pty({});
    ASSERT_TRUE(pair);
    auto pty = Pty::spawn(std::move(*pair),
                          PtyCommand{.program = "/bin/sh",
                                     .args = {"-c", leader_script(session, folder / "session.free")},
                                     .job = Job::create()});
    ASSERT_TRUE(pty);
    auto process = spawn_process({.argv = {"/bin/sh", "-c", leader_script(run, folder / "run.free")},
                                  .out = Stdio::null,
                                  .err = Stdio::null,
                                  .job = Job::create()});
    ASSERT_TRUE(process);
    ASSERT_TRUE(session.started() && run.started());
    const auto written = [](const fs::path& file) {
        std::error_code ec;
        return fs::file_size(file, ec) > 0 && !ec;
    };
    ASSERT_TRUE(
        within(30s, [&] { return written(folder / "session.free") && written(folder / "run.free"); }));
    {
        std::ofstream watch(folder / "watch");
        watch << session.marker() << ' ' << session.pid_file().string() << ' '
              << (folder / "session.free").string() << '\n'
              << run.marker() << ' ' << run.pid_file().string() << ' ' << (folder / "run.free").string()
              << '\n';
        watch << "leaders " << (*pty)->child()->pid() << ' ' << process->pid() << '\n';
        watch << "cgroups " << (job_cgroups_folder() ? job_cgroups_folder()->string() : "-") << '\n';
    }
    std::ofstream(folder / "ready") << "ready\n";
    for (;;) ::pause();
}

std::vector<pid_t> pids_in(const fs::path& file) {
    std::vector<pid_t> out;
    std::ifstream in(file);
    for (pid_t pid = 0; in >> pid;) out.push_back(pid);
    return out;
}

bool runs_sleep(pid_t pid, const std::string& marker) {
    return tarnwick::testing::read_cmdline(pid) ==
           "sleep" + std::string(1, '\0') + marker + std::string(1, '\0');
}

TEST(KilledProgram, EveryProcessOfItsJobsEndsWithIt) {
    tarnwick::testing::TempDir dir;
    auto program = spawn_process({.argv = {"/proc/self/exe", "--gtest_filter=KilledProgram.StandIn"},
                                  .env = {.set = {{kStandInFolder, dir.path().string()}}},
                                  .out = Stdio::null,
                                  .err = Stdio::null});
    ASSERT_TRUE(program);
    ASSERT_TRUE(within(60s, [&] { return fs::exists(dir.path() / "ready"); }))
        << "the stand-in did not start";

    // What it started: every escapee of both jobs, the free ones and the leaders.
    std::vector<std::pair<pid_t, std::string>> started;
    std::string cgroups;
    {
        std::ifstream watch(dir.path() / "watch");
        for (int i = 0; i < 2; ++i) {
            std::string marker, pid_file, free_file;
            watch >> marker >> pid_file >> free_file;
            for (pid_t pid : pids_in(pid_file)) started.emplace_back(pid, marker);
            for (pid_t pid : pids_in(free_file)) started.emplace_back(pid, marker);
        }
        std::string word;
        pid_t a = 0, b = 0;
        watch >> word >> a >> b >> word >> cgroups;
    }
    ASSERT_EQ(started.size(), 10u);
    // A pid is written by the shell that is about to become the sleep: it runs the sleep once it has.
    for (const auto& [pid, marker] : started)
        EXPECT_TRUE(within(60s, [&] { return runs_sleep(pid, marker); })) << pid;
    // Control groups are what holds the one that left everything; this machine offers them.
    ASSERT_NE(cgroups, "-") << "no control group could be made for the jobs";

    ::kill(program->pid(), SIGKILL);
    ASSERT_TRUE(program->wait());
    const auto left = [&] {
        std::vector<pid_t> out;
        for (const auto& [pid, marker] : started)
            if (runs_sleep(pid, marker)) out.push_back(pid);
        return out;
    };
    EXPECT_TRUE(within(30s, [&] { return left().empty(); })) << ::testing::PrintToString(left());
    // The keeper removes the groups once they are empty.
    EXPECT_TRUE(within(30s, [&] { return !fs::exists(cgroups); })) << cgroups;
    for (pid_t pid : left()) ::kill(pid, SIGKILL);
}

}  // namespace
}  // namespace tarnwick::platform
