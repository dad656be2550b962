// The program's own end while an engine run lives whose stand-in left processes that made a session
// of their own or ignore the hang-up: the ordinary exit ends them all; a crash leaves them, and the
// next start over the same data folder ends them.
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

TEST_F(RunLeftovers, WhatTheRunsOfACrashedProgramLeftIsEndedAtTheNextStart) {
    Escapees escapees(root() / "escapees");
    drovik_answer("escapees", escapees.script());
    {
        ServedProgram first;
        auto [started, run] = first.invoke("run_start", run_args());
        ASSERT_TRUE(started) << run.dump();
        ASSERT_TRUE(escapees.started());
        first.kill();
    }
    // Nothing ended them with the program.
    for (pid_t pid : escapees.pids()) EXPECT_TRUE(process_alive(pid)) << pid;

    fs::remove(drovik_answers() / "escapees");
    ServedProgram second;
    EXPECT_TRUE(escapees.none_left(std::chrono::seconds(30))) << escapees.describe_left();
}

}  // namespace
}  // namespace tarnwick::runs::testing
