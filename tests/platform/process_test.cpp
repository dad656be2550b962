/*
 * Starts real programs through spawn_process and run_and_capture and checks their output, exit
 * status and start errors, and the environment and folder they saw. The group test reads the
 * process table as well, because the leader's end says nothing about the other members. A child
 * can be waited for from several threads and again after its end, with the same status each time.
 * The last tests compare the table with the system's own calls and follow a forked child until it
 * is reaped.
 */
#include "platform/process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "core/kept_environment.h"
#include "support/temp_home.h"

namespace tarnwick::platform {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

// Live (not zombie) processes of a process group.
std::vector<ProcessEntry> live_members(pid_t group) {
    std::vector<ProcessEntry> members;
    for (const auto& entry : list_processes()) {
        // A zombie keeps its group number until its parent reaps it, so counting it would make a
        // killed group look alive.
        if (entry.pgrp == group && entry.state != 'Z' && entry.state != 'X') members.push_back(entry);
    }
    return members;
}

// Polls until the group has no live member, for at most ten seconds.
bool group_gone(pid_t group) {
    for (int i = 0; i < 1000; ++i) {
        if (live_members(group).empty()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(Process, RunsAnArgumentVectorWithEnvironmentAndFolder) {
    TempDir dir;
    ScopedEnv inherited("TARNWICK_INHERITED", "kept");
    ScopedEnv removed("TARNWICK_REMOVED", "gone");
    SpawnOptions options;
    // The argument holds shell syntax that must reach printf untouched.
    options.argv = {"sh", "-c",
                    "printf '%s|%s|%s|%s|%s' \"$1\" \"$TARNWICK_INHERITED\" \"$TARNWICK_SET\" "
                    "\"${TARNWICK_REMOVED-unset}\" \"$(pwd)\"",
                    "sh", "a b; $(echo no) 'q'"};
    // The name is set twice on purpose: the later entry wins, so the child prints "second".
    options.env.set = {{"TARNWICK_SET", "first"}, {"TARNWICK_SET", "second"}};
    options.env.remove = {"TARNWICK_REMOVED"};
    options.cwd = dir.path();
    auto output = run_and_capture(options);
    ASSERT_TRUE(output) << output.error().message();
    // The folder is compared in canonical form because pwd may print it with symbolic links
    // resolved. "unset" shows that the removed name is absent, as ${NAME-unset} would print
    // nothing for an empty value.
    EXPECT_EQ(output->out, "a b; $(echo no) 'q'|kept|second|unset|" + fs::canonical(dir.path()).string());
    EXPECT_TRUE(output->status.success());
}

// A name the program set for a library of its own reaches no child through inheritance; a child
// given it outright still gets it.
TEST(Process, LeavesANameKeptFromChildrenOutOfWhatTheyInherit) {
    ScopedEnv inherited("TARNWICK_INHERITED", "kept");
    ScopedEnv library("TARNWICK_LIBRARY_ONLY", "library");
    app::keep_from_children("TARNWICK_LIBRARY_ONLY");
    // The first case only inherits, so the kept name is missing. The second sets it explicitly,
    // which overrides the exclusion. The ordinary inherited name arrives in both.
    const struct {
        EnvEntries set;
        std::string expected;
    } cases[] = {
        {{}, "unset|kept"},
        {{{"TARNWICK_LIBRARY_ONLY", "given"}}, "given|kept"},
    };
    for (const auto& c : cases) {
        SpawnOptions options;
        options.argv = {"sh", "-c",
                        "printf '%s|%s' \"${TARNWICK_LIBRARY_ONLY-unset}\" \"$TARNWICK_INHERITED\""};
        options.env.set = c.set;
        auto output = run_and_capture(options);
        ASSERT_TRUE(output) << output.error().message();
        EXPECT_EQ(output->out, c.expected);
    }
    // Only the children's environment is filtered; this process still has the value for its
    // library.
    EXPECT_STREQ(std::getenv("TARNWICK_LIBRARY_ONLY"), "library");
}

TEST(Process, ExitCodesSignalsAndInput) {
    auto exited = run_and_capture({.argv = {"sh", "-c", "echo err >&2; exit 7"}});
    ASSERT_TRUE(exited);
    // A normal exit carries a code and no signal.
    EXPECT_EQ(exited->status, (ExitStatus{7, std::nullopt}));
    EXPECT_EQ(exited->err, "err\n");

    auto signalled = run_and_capture({.argv = {"sh", "-c", "kill -TERM $$"}});
    ASSERT_TRUE(signalled);
    EXPECT_EQ(signalled->status.signal, SIGTERM);
    // as_code follows the shell's convention for a signal: SIGTERM is 15, so the result is 143.
    EXPECT_EQ(signalled->status.as_code(), 128 + SIGTERM);

    // This is more than a default pipe holds in either direction. cat writes back while it is
    // still being fed, so input and output have to move together or both sides would block.
    std::string big(300000, 'x');
    auto echoed = run_and_capture({.argv = {"cat"}}, big);
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->out.size(), big.size());

    // A child that stops reading early leaves us with EPIPE, not a dead process.
    auto closed = run_and_capture({.argv = {"head", "-c", "1"}}, big);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->out, "x");
}

TEST(Process, StartFailuresAreErrors) {
    auto missing = spawn_process({.argv = {"tarnwick-no-such-program"}});
    ASSERT_FALSE(missing);
    // The failure to find the program reaches the caller as the spawn's own error, not as a child
    // that exits with a code.
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);

    auto bad_folder = spawn_process({.argv = {"true"}, .cwd = fs::path("/nonexistent/folder")});
    ASSERT_FALSE(bad_folder);

    TempDir dir;
    testing::write_file(dir.path() / "plain", "not a program");
    auto not_executable = spawn_process({.argv = {(dir.path() / "plain").string()}});
    EXPECT_FALSE(not_executable);
}

TEST(Process, WaitWithTimeOutAndKillTheWholeGroup) {
    // The shell starts two more processes in its group: one in the background, one in front.
    auto process = spawn_process({.argv = {"sh", "-c", "sleep 100 & sleep 100; echo never"}});
    ASSERT_TRUE(process) << process.error().message();
    pid_t group = process->pid();
    // The three are the shell and its two sleeps. The echo after the second sleep keeps the shell
    // from replacing itself with that sleep. Both need a moment to start, hence the polling for up
    // to five seconds.
    for (int i = 0; i < 500 && live_members(group).size() < 3; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(live_members(group).size(), 3u);
    EXPECT_TRUE(has_child_process(process->pid()));

    // The outer result says whether waiting worked, the inner one whether the child has ended. A
    // time-out is therefore a success that holds no status.
    auto early = process->wait_for(20ms);
    ASSERT_TRUE(early);
    EXPECT_FALSE(*early);

    EXPECT_TRUE(process->kill_group());
    auto status = process->wait_for(10s);
    ASSERT_TRUE(status && *status);
    EXPECT_EQ((*status)->signal, SIGKILL);
    EXPECT_TRUE(group_gone(group));
    // Reaped: no more signals to a number that may name someone else by now.
    EXPECT_FALSE(process->kill_group());
    // The status was stored when the child was reaped, so a later wait returns it again.
    auto again = process->wait();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->signal, SIGKILL);
}

TEST(Process, ConcurrentWaitersSeeOneStatus) {
    auto process = spawn_process({.argv = {"sh", "-c", "sleep 0.05; exit 4"}});
    ASSERT_TRUE(process);
    auto child = process->child();
    std::vector<std::thread> waiters;
    // The start values tell failures apart: -1 means the thread stored nothing, -2 that its wait
    // gave no status. Each thread writes its own element, so no lock is needed.
    std::vector<int> codes(4, -1);
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&, i] {
            int code = -2;
            // Even threads wait without a limit and odd ones with a time-out, so both kinds of
            // wait compete for the same child.
            if (i % 2 == 0) {
                if (auto s = child->wait()) code = s->as_code();
            } else {
                if (auto s = child->wait_for(10s); s && *s) code = (*s)->as_code();
            }
            codes[static_cast<std::size_t>(i)] = code;
        });
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(codes, (std::vector<int>{4, 4, 4, 4}));
}

TEST(ProcessTable, SeesThisProcess) {
    auto self = read_process(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->ppid, ::getppid());
    EXPECT_EQ(self->pgrp, ::getpgrp());
    EXPECT_EQ(self->session, ::getsid(0));
    bool listed = false;
    for (const auto& e : list_processes()) listed = listed || e.pid == ::getpid();
    EXPECT_TRUE(listed);
}

TEST(ProcessTable, RunningSinceTellsTheWriterFromALaterHolderOfItsId) {
    const auto now = std::chrono::system_clock::now();
    EXPECT_TRUE(process_running_since(::getpid(), now));
    // This process had not started in 2000: a file stamped then was some other process's.
    EXPECT_FALSE(process_running_since(
        ::getpid(), std::chrono::system_clock::time_point(std::chrono::seconds(946684800))));
    EXPECT_FALSE(process_running_since(0, now));

    // A child that has ended, first unreaped (a zombie), then reaped.
    const pid_t child = ::fork();
    // _exit skips the exit handlers and the buffered output that the fork copied from the test
    // program.
    if (child == 0) ::_exit(0);
    // The child stays in the table as a zombie until the waitpid below, so this loop can see state
    // Z. It gives up after about five seconds.
    for (int i = 0; i < 500 && read_process(child) && read_process(child)->state != 'Z'; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(process_running_since(child, now));
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(process_running_since(child, now));
}

}  // namespace
}  // namespace tarnwick::platform
