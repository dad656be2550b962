/*
 * Runs real /bin/sh processes on pseudo-terminals and checks session setup, descriptor limits, job
 * control, killing, closing and failed starts. Most tests go through start(), which opens a
 * terminal pair and spawns the shell on it, then take turns between write_all and read_until to
 * follow what the shell prints. Waiting for a prompt or an expected text before the next step
 * keeps a test in pace with a process it does not control. The process table and getrlimit serve
 * as a second witness beside the shell's own output.
 */
#include "platform/pty.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace tarnwick::platform {
namespace {

using namespace std::chrono_literals;

// Reads until the output holds want or ends; bounded by a generous time limit.
std::string read_until(Pty& pty, std::string_view want) {
    std::string seen;
    char buffer[4096];
    auto deadline = std::chrono::steady_clock::now() + 20s;
    // The search covers all text so far, not just the last chunk, so "33 1" followed by "01" still
    // matches "33 101".
    while (seen.find(want) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        auto n = pty.read(buffer, sizeof buffer);
        if (!n || *n == 0) break;
        seen.append(buffer, *n);
    }
    // Whatever was read comes back even when want never showed up, so callers search the result
    // again. Text behind want in the same chunk is consumed and a later call will not see it.
    return seen;
}

// Answers null when either the terminal or the shell could not be had, so callers assert on the
// pointer before using it.
std::shared_ptr<Pty> start(std::vector<std::string> args, PtySize size = {}) {
    auto pair = open_pty(size);
    if (!pair) return nullptr;
    PtyCommand command{.program = "/bin/sh", .args = std::move(args)};
    // A fixed prompt gives the interactive tests a text to wait for; a shell run as root would
    // otherwise show "# ".
    command.env.set = {{"PS1", "$ "}};
    auto pty = Pty::spawn(std::move(*pair), command);
    return pty ? *pty : nullptr;
}

TEST(Pty, RunsInItsOwnSessionWithTheTerminalAsControllingTerminal) {
    // `read x` keeps the shell alive until a line is written, so its process entry can still be
    // looked up below.
    auto pty = start({"-c", "stty size; read x; echo got $x"}, {.rows = 33, .cols = 101});
    ASSERT_TRUE(pty);
    EXPECT_NE(read_until(*pty, "33 101").find("33 101"), std::string::npos);
    auto self = read_process(pty->pid());
    ASSERT_TRUE(self);
    // A session leader's session and group ids both equal its pid; a tty_nr of 0 would mean no
    // controlling terminal.
    EXPECT_EQ(self->session, pty->pid());
    EXPECT_EQ(self->pgrp, pty->pid());
    EXPECT_NE(self->tty_nr, 0);
    EXPECT_NE(self->tty_nr, read_process(::getpid())->tty_nr);
    ASSERT_TRUE(pty->write_all("it\n"));
    EXPECT_NE(read_until(*pty, "got it").find("got it"), std::string::npos);
    auto status = pty->child()->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    // The end of output after the program is gone reads as 0 bytes.
    char buffer[64];
    auto n = pty->read(buffer, sizeof buffer);
    while (n && *n > 0) n = pty->read(buffer, sizeof buffer);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 0u);
}

// This program takes the hard limit of open descriptors for itself; every program it starts, on a
// terminal or not, by posix_spawn's way or the forking one, gets back the soft limit it was started
// with.
TEST(Pty, ProgramsStartedGetBackTheDescriptorLimitThisProgramStartedWith) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    ASSERT_GT(before.rlim_max, 64u) << "the hard limit leaves no room to lower the soft one";
    // Stays below the hard limit so that raising has a visible effect: a hard limit of 4096 gives
    // 1000, one of 512 gives 511.
    const rlim_t started_with = std::min<rlim_t>(before.rlim_max - 1, 1000);
    const rlimit lowered{.rlim_cur = started_with, .rlim_max = before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    ASSERT_TRUE(raise_descriptor_limit());
    rlimit raised{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &raised), 0);
    EXPECT_EQ(raised.rlim_cur, before.rlim_max);
    EXPECT_EQ(children_descriptor_limit(), started_with);

    const std::string expected = std::to_string(started_with);
    for (const bool end_with_parent : {false, true}) {
        SpawnOptions options;
        // Prints the soft limit, then the hard one: with 1000 and 4096 the output is
        // "1000\n4096\n". The hard limit must reach the child unchanged.
        options.argv = {"/bin/sh", "-c", "ulimit -n; ulimit -Hn"};
        options.end_with_parent = end_with_parent;
        auto ran = run_and_capture(options);
        ASSERT_TRUE(ran);
        EXPECT_EQ(ran->out, expected + "\n" + std::to_string(before.rlim_max) + "\n")
            << (end_with_parent ? "forked" : "spawned");
    }
    // The closing dot ends the number, so a limit of 10000 cannot pass for 1000.
    auto pty = start({"-c", "echo limit=$(ulimit -n)."});
    ASSERT_TRUE(pty);
    EXPECT_NE(read_until(*pty, "limit=" + expected + ".").find("limit=" + expected + "."), std::string::npos);
    ASSERT_TRUE(pty->child()->wait());

    // Back as it was: with nothing raised, children keep this process's limit.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    ASSERT_TRUE(raise_descriptor_limit());
    EXPECT_EQ(children_descriptor_limit(), std::nullopt);
    SpawnOptions options;
    options.argv = {"/bin/sh", "-c", "ulimit -n"};
    auto ran = run_and_capture(options);
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->out, std::to_string(before.rlim_cur) + "\n");
}

TEST(Pty, WriteResizeAndForegroundGroup) {
    auto pty = start({"-i"});
    ASSERT_TRUE(pty);
    read_until(*pty, "$ ");
    auto shell_group = pty->foreground_group();
    ASSERT_TRUE(shell_group);
    EXPECT_EQ(*shell_group, pty->pid());

    ASSERT_TRUE(pty->resize({.rows = 40, .cols = 120}));
    ASSERT_TRUE(pty->write_all("stty size\n"));
    EXPECT_NE(read_until(*pty, "40 120").find("40 120"), std::string::npos);

    // A command in front gets its own group (job control), which the foreground test sees.
    ASSERT_TRUE(pty->write_all("sleep 100\n"));
    pid_t front = *shell_group;
    for (int i = 0; i < 1000 && front == *shell_group; ++i) {
        std::this_thread::sleep_for(10ms);
        // A failed query keeps the last group, so it is not mistaken for a change; the loop gives
        // up after about 10 s.
        front = pty->foreground_group().value_or(front);
    }
    EXPECT_NE(front, *shell_group);
    ASSERT_TRUE(pty->kill());
    auto status = pty->child()->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGKILL);
}

TEST(Pty, KillEndsEveryGroupOfTheSession) {
    auto pty = start({"-i"});
    ASSERT_TRUE(pty);
    read_until(*pty, "$ ");
    // Under job control each of these jobs gets its own group, so a signal to the shell's group
    // alone would leave the sleeps running.
    ASSERT_TRUE(pty->write_all("sleep 100 & sleep 101 & sleep 102\n"));
    pid_t session = pty->pid();
    auto members = [&] {
        std::vector<ProcessEntry> live;
        for (const auto& e : list_processes()) {
            // A dead process that nobody has reaped yet still stands in the table with its session
            // id, hence the check for 'Z'.
            if (e.session == session && e.state != 'Z') live.push_back(e);
        }
        return live;
    };
    // Four members are the shell and its three sleeps, which it starts one after another.
    for (int i = 0; i < 1000 && members().size() < 4; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(members().size(), 4u);
    ASSERT_TRUE(pty->kill());
    ASSERT_TRUE(pty->child()->wait());
    bool gone = false;
    // The wait above covers the shell only; the sleeps are not this process's children, so their
    // end is polled for.
    for (int i = 0; i < 1000 && !gone; ++i) {
        gone = members().empty();
        if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone);
}

TEST(Pty, CloseWakesABlockedReaderAndHangsUpTheSession) {
    auto pty = start({"-i"});
    ASSERT_TRUE(pty);
    read_until(*pty, "$ ");
    std::thread reader([&] {
        char buffer[256];
        while (true) {
            auto n = pty->read(buffer, sizeof buffer);
            if (!n || *n == 0) break;
        }
    });
    pty->close();
    // Hangs here if close() fails to end the reader's loop, whether or not the reader had already
    // entered read().
    reader.join();
    auto status = pty->child()->wait_for(10s);
    ASSERT_TRUE(status && *status);
    EXPECT_EQ((*status)->signal, SIGHUP);
    EXPECT_FALSE(pty->write_all("x"));
}

TEST(Pty, StartFailuresAreReported) {
    auto pair = open_pty({});
    ASSERT_TRUE(pair);
    auto missing = Pty::spawn(std::move(*pair), {.program = "tarnwick-no-such-shell"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);

    // The first pair was moved into the failed spawn, so this attempt needs one of its own.
    auto pair2 = open_pty({});
    ASSERT_TRUE(pair2);
    auto bad_folder =
        Pty::spawn(std::move(*pair2), {.program = "/bin/sh", .cwd = fs::path("/no/such/folder")});
    EXPECT_FALSE(bad_folder);
}

}  // namespace
}  // namespace tarnwick::platform
