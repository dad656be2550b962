/*
 * Jobs are run through run_with_time_limit, and the tests check the answer, how long the caller
 * waits and how many jobs outlive their limit. A job past its limit goes on running after its
 * caller has been told no, and late_jobs() counts it until it ends. That count outlives a single
 * call, so the fixture waits for it to fall to zero before the next test starts. Tests whose jobs
 * hold references to local variables must also wait for those jobs before the variables go out of
 * scope.
 */
#include "leases/timed_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include "support/temp_home.h"

namespace tarnwick::leases {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class TimedJobs : public testing::TempHome {
protected:
    // The late jobs of a test have all ended before the next one counts them.
    ~TimedJobs() override {
        // The wait is bounded: a job that never ends delays the suite by a minute instead of
        // hanging it.
        const auto deadline = Clock::now() + 60s;
        while (late_jobs() != 0 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    }
    // A failed ASSERT returns from this helper alone, so the calling test is marked as failed but
    // goes on with its next line.
    static void wait_no_late_jobs() {
        const auto deadline = Clock::now() + 60s;
        while (late_jobs() != 0) {
            ASSERT_LT(Clock::now(), deadline);
            std::this_thread::sleep_for(10ms);
        }
    }
};

TEST_F(TimedJobs, AnswersInTimeAreTheJobsOwn) {
    const fs::path folder = home();
    struct Case {
        const char* name;
        TimedJob job;
        bool answer;
    } cases[] = {
        {"yes",
         [&](std::stop_token, const fs::path& at, const std::vector<std::string>& args) {
             return at == folder && args == std::vector<std::string>{"a", "b"};
         },
         true},
        {"no", [](std::stop_token, const fs::path&, const std::vector<std::string>&) { return false; },
         false},
        {"throws",
         [](std::stop_token, const fs::path&, const std::vector<std::string>&) -> bool {
             // An exception does not reach the caller of run_with_time_limit; it counts as a no.
             throw std::runtime_error("broken");
         },
         false},
    };
    for (auto& c : cases) EXPECT_EQ(run_with_time_limit(folder, {"a", "b"}, c.job), c.answer) << c.name;
    EXPECT_EQ(late_jobs(), 0u);
}

TEST_F(TimedJobs, AJobLateForTheWorkersLimitIsANoAtTheLimitAndIsToldToStop) {
    // Atomic because the job writes it on another thread while the test still holds it.
    std::atomic<bool> told_to_stop{false};
    const auto started = Clock::now();
    const bool answer =
        run_with_time_limit(home(), {}, [&](std::stop_token stop, const fs::path&, const auto&) {
            // It would answer yes, but only after the worker's limit.
            const auto until = Clock::now() + 60s;
            while (!stop.stop_requested() && Clock::now() < until) std::this_thread::sleep_for(5ms);
            told_to_stop = stop.stop_requested();
            return true;
        });
    const auto waited = Clock::now() - started;
    EXPECT_FALSE(answer);
    EXPECT_GE(waited, kWorkerJobLimit);
    EXPECT_LT(waited, kWorkerJobLimit + 30s);  // it did not wait for the job's own minute
    // The job sets told_to_stop after the caller already has its answer. Reading the flag before
    // the job has ended would be a race, and returning would leave the job with a dangling
    // reference.
    wait_no_late_jobs();
    EXPECT_TRUE(told_to_stop);
}

TEST_F(TimedJobs, NoMoreThanAFewLateJobsRunAtOnce) {
    std::latch release(1);
    std::atomic<int> ran{0};
    auto stuck = [&](std::stop_token, const fs::path&, const std::vector<std::string>&) {
        ++ran;
        release.wait();  // deaf to its stop token
        return true;
    };
    // Each job outlives its 1 ms and then blocks on the latch, so after the loop every place for a
    // late job is taken.
    for (std::size_t i = 0; i < kMaxLateJobs; ++i) EXPECT_FALSE(run_with_time_limit(home(), {}, stuck, 1ms));
    EXPECT_EQ(late_jobs(), kMaxLateJobs);
    const auto started = Clock::now();
    // The latch is still closed, so a job that was started would keep the caller for the full 10
    // s. An answer in under 5 s shows that it was turned away.
    EXPECT_FALSE(run_with_time_limit(home(), {}, stuck, 10s));
    EXPECT_LT(Clock::now() - started, 5s);  // refused at once, not started
    // The latch must open before the wait, or the stuck jobs would never end and the wait would
    // run into its deadline.
    release.count_down();
    wait_no_late_jobs();
    // Had the refused job been started after all, the count could reach kMaxLateJobs + 1.
    EXPECT_LE(ran.load(), static_cast<int>(kMaxLateJobs));
    // Ended late jobs give their places back, so a new job is accepted again.
    EXPECT_TRUE(
        run_with_time_limit(home(), {}, [](std::stop_token, const fs::path&, const auto&) { return true; }));
}

}  // namespace
}  // namespace tarnwick::leases
