// The program itself killed in the middle of an engine run whose stand-in leaves a grandchild that
// ignores the hang-up: at the next start the run lists as ended without a code, the next ordinal is
// new, nothing of the run's session is left, and a process outside it is untouched.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include "platform/process.h"
#include "runs/runs_fixture.h"
#include "runs/served_program.h"

namespace tarnwick::runs::testing {
namespace {

class RunCrash : public RunsFixtureBase {};

TEST_F(RunCrash, ARunLeftByAKilledProgramIsEndedAtTheNextStart) {
    drovik_answer("grandchild", "");
    // A process of the same user outside every run: it must outlive the sweep.
    platform::SpawnOptions unrelated_options;
    unrelated_options.argv = {"sleep", "1000"};
    unrelated_options.out = unrelated_options.err = platform::Stdio::null;
    auto unrelated = platform::spawn_process(unrelated_options);
    ASSERT_TRUE(unrelated);
    struct EndUnrelated {
        platform::Process& process;
        ~EndUnrelated() {
            if (process.pid() > 1) process.kill_group();
            (void)process.wait();
        }
    } end_unrelated{*unrelated};

    pid_t session = 0;
    {
        ServedProgram first;
        auto [started, run] = first.invoke(
            "run_start", {{"threadId", "t1"}, {"kind", "drovik"}, {"root", ""}, {"profile", "fast"}});
        ASSERT_TRUE(started) << run.dump();
        EXPECT_EQ(run["ordinal"], 1);
        ASSERT_TRUE(eventually([&] { return grandchild() > 1; }));
        auto entry = platform::read_process(grandchild());
        ASSERT_TRUE(entry);
        session = entry->session;
        ASSERT_GT(session, 1);
        first.kill();
    }
    // The grandchild ignored the hang-up; the program's keeper ends it with the program.
    EXPECT_TRUE(eventually([&] { return !process_alive(grandchild()); }));

    fs::remove(drovik_answers() / "grandchild");
    drovik_answer("run.exit", "0");
    ServedProgram second;
    EXPECT_TRUE(eventually([&] {
        for (const auto& process : platform::list_processes())
            if (process.session == session && process.state != 'Z') return false;
        return true;
    }));
    EXPECT_FALSE(process_alive(grandchild()));
    EXPECT_TRUE(process_alive(unrelated->pid()));

    auto [listed_ok, listed] = second.invoke("runs_list", json::object());
    ASSERT_TRUE(listed_ok) << listed.dump();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["ordinal"], 1);
    EXPECT_TRUE(listed[0].contains("exitCode"));
    EXPECT_TRUE(listed[0]["exitCode"].is_null());
    auto [again, next] = second.invoke(
        "run_start", {{"threadId", "t1"}, {"kind", "drovik"}, {"root", ""}, {"profile", "fast"}});
    ASSERT_TRUE(again) << next.dump();
    EXPECT_EQ(next["ordinal"], 2);
    EXPECT_TRUE(eventually([&] {
        auto [ok, runs] = second.invoke("runs_list", json::object());
        return ok && runs.size() == 2u && runs[1].contains("exitCode");
    }));
}

}  // namespace
}  // namespace tarnwick::runs::testing
