#include "core/memory_trim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::app {
namespace {

// The process's resident memory, in KiB.
long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return -1;
}

// A thread's burst of work leaves holes in its arena: large blocks freed between small ones still in
// use, which the allocator keeps resident. A trim gives their pages back.
TEST(MemoryTrim, GivesBackThePagesABurstOfWorkFreedInAThreadsArena) {
    constexpr std::size_t kBlocks = 400;
    constexpr std::size_t kBlock = 64 * 1024;  // below the size the allocator maps on its own
    std::vector<void*> kept;
    std::thread burst([&] {
        // Every other block stays, so the freed ones cannot merge into space the allocator gives back
        // by itself.
        std::vector<void*> freed;
        for (std::size_t i = 0; i < 2 * kBlocks; ++i) {
            void* block = std::malloc(kBlock);
            std::memset(block, 1, kBlock);
            (i % 2 == 0 ? freed : kept).push_back(block);
        }
        for (void* block : freed) std::free(block);
    });
    burst.join();
    const long before = resident_kib();
    EXPECT_TRUE(trim_memory());
    const long after = resident_kib();
    for (void* block : kept) std::free(block);
    // At least half of the 25 MiB freed leaves the resident set.
    EXPECT_GE(before - after, static_cast<long>(kBlocks * kBlock / 1024 / 2))
        << before << " KiB -> " << after;
}

}  // namespace
}  // namespace tarnwick::app
