#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

namespace tarnwick::platform {
namespace {

// A lowered thread cannot be raised again without privilege: each case runs on a thread of its own.
template <class Body>
void on_a_thread(Body body) {
    std::thread(body).join();
}

TEST(ThreadPriority, RaisesTheCallingThreadsNiceByItsStepsUpToTheLast) {
    struct Case {
        int steps, raised;  // over the nice the thread started with, capped at 19
    };
    const int start = thread_nice();
    for (const auto [steps, raised] :
         std::initializer_list<Case>{{0, 0}, {-4, 0}, {3, 3}, {10, 10}, {40, 19}}) {
        on_a_thread([&] {
            ASSERT_EQ(thread_nice(), start) << steps;
            EXPECT_TRUE(lower_thread_priority(steps)) << steps;
            EXPECT_EQ(thread_nice(), std::min(start + raised, 19)) << steps;
        });
    }
    // A second call lowers further; only the calling thread changed.
    on_a_thread([&] {
        ASSERT_TRUE(lower_thread_priority(2));
        ASSERT_TRUE(lower_thread_priority(3));
        EXPECT_EQ(thread_nice(), std::min(start + 5, 19));
        // A thread it starts inherits it.
        int inherited = -100;
        std::thread([&] { inherited = thread_nice(); }).join();
        EXPECT_EQ(inherited, std::min(start + 5, 19));
    });
    EXPECT_EQ(thread_nice(), start);
}

// Two threads that spin on one core, one of them lowered: the lowered one takes a small share of it
// while the other runs, and still runs.
TEST(ThreadPriority, ALoweredThreadYieldsABusyCoreAndStillRuns) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &allowed)) ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);

    std::atomic<bool> stop[2] = {false, false};
    std::atomic<std::uint64_t> counts[2] = {0, 0};
    std::atomic<int> pinned{0};
    const auto spin = [&](int which, bool lowered) {
        ASSERT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof one, &one), 0);
        if (lowered) {
            ASSERT_TRUE(lower_thread_priority(10));
        }
        ++pinned;
        while (pinned.load() < 2) std::this_thread::yield();
        std::uint64_t local = 0;
        while (!stop[which].load(std::memory_order_relaxed))
            if ((++local & 0xfff) == 0) counts[which].store(local, std::memory_order_relaxed);
    };
    std::thread normal(spin, 0, false), low(spin, 1, true);
    // Until the normal thread has done a good many turns of its loop (a few hundred ms of its core).
    constexpr std::uint64_t kTurns = std::uint64_t{1} << 26;
    while (counts[0].load() < kTurns) std::this_thread::yield();
    const std::uint64_t low_then = counts[1].load(), normal_then = counts[0].load();
    stop[0] = true;
    normal.join();
    // nice 10 weighs 110 against nice 0's 1024: about a tenth of the core, not nothing.
    EXPECT_LT(low_then, normal_then / 3);
    EXPECT_GT(low_then, 0u);
    // Alone on the core it takes the whole of it.
    while (counts[1].load() < low_then + kTurns / 4) std::this_thread::yield();
    stop[1] = true;
    low.join();
}

}  // namespace
}  // namespace tarnwick::platform
