#include "platform/cores.h"

#include <sched.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwick::platform {
namespace {

// The thread's own affinity, set on a thread of its own so that the test's others keep theirs.
TEST(UsableCores, CountsTheCoresTheThreadMayRunOnNotTheMachines) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) allowed.push_back(cpu);
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(usable_cores(), allowed.size());
    for (const std::size_t wanted : {std::size_t{1}, std::size_t{2}}) {
        if (wanted > allowed.size()) continue;
        std::thread([&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (std::size_t i = 0; i < wanted; ++i) CPU_SET(allowed[i], &some);
            ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
            EXPECT_EQ(usable_cores(), wanted);
            EXPECT_LE(usable_cores(), std::thread::hardware_concurrency());
        }).join();
    }
}

}  // namespace
}  // namespace tarnwick::platform
