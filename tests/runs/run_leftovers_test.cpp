// The program's own end while an engine run lives whose stand-in left processes that made a session
// of their own or ignore the hang-up: the ordinary exit ends them all, and so does a crash.
#include <gtest/gtest.h>

#include "runs/runs_fixture.h"
#include "runs/served_program.h"
#include "support/escapees.h"

namespace tarnwick::runs::testing {
namespace {

using tarnwick::testing::Escapees;

class RunLeftovers : public RunsFixtureBase {
protected:
    static json run_args() {
        return {{"threadId", "t1"}, {"kind", "drovik"}, {"root", ""}, {"profile", "fast"}};
    }
};

TEST_F(RunLeftovers, TheProgramsExitEndsWhatALiveRunStartedWhereverItWent) {
    Escapees escapees(root() / "escapees");
    drovik_answer("escapees", escapees.script());
    ServedProgram program;
    auto [started, run] = program.invoke("run_start", run_args());
    ASSERT_TRUE(started) << run.dump();
    ASSERT_TRUE(escapees.started());
    // SIGTERM: the program's ordinary exit, waited for.
    program.stop();
    EXPECT_TRUE(escapees.none_left()) << escapees.describe_left();
}

TEST_F(RunLeftovers, WhatTheRunsOfACrashedProgramStartedEndsWithIt) {
    Escapees escapees(root() / "escapees");
    drovik_answer("escapees", escapees.script());
    {
        ServedProgram first;
        auto [started, run] = first.invoke("run_start", run_args());
        ASSERT_TRUE(started) << run.dump();
        ASSERT_TRUE(escapees.started());
        for (pid_t pid : escapees.pids()) EXPECT_TRUE(process_alive(pid)) << pid;
        first.kill();
    }
    // The program's keeper ends them once it is gone (what a keeper could not end, the next start
    // over the same folder ends: LeftJobs).
    EXPECT_TRUE(escapees.none_left(std::chrono::seconds(30))) << escapees.describe_left();

    fs::remove(drovik_answers() / "escapees");
    ServedProgram second;
    EXPECT_TRUE(escapees.none_left()) << escapees.describe_left();
}

}  // namespace
}  // namespace tarnwick::runs::testing
