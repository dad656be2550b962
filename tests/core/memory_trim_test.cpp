#include "core/memory_trim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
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

// What a release frees goes back to the system in the same period's trim. The release stays added
// for the process's life, and a trimmer another test started may run it too.
TEST(MemoryTrim, EachReleaseAddedRunsBeforeTheTrim) {
    constexpr std::size_t kBlock = 64 * 1024;
    constexpr int kBlocks = 200;
    struct Held {
        std::mutex lock;
        std::vector<void*> blocks;
        int runs = 0;
    };
    auto held = std::make_shared<Held>();
    std::vector<void*> spacers;
    for (int i = 0; i < kBlocks; ++i) {
        held->blocks.push_back(std::malloc(kBlock));
        std::memset(held->blocks.back(), 1, kBlock);
        spacers.push_back(std::malloc(64));  // so the held blocks cannot merge into the arena's top
    }
    const long before = resident_kib();
    add_memory_release([held] {
        std::lock_guard guard(held->lock);
        ++held->runs;
        for (void* block : held->blocks) std::free(block);
        held->blocks.clear();
    });
    release_and_trim_memory();
    const long after = resident_kib();
    {
        std::lock_guard guard(held->lock);
        EXPECT_GE(held->runs, 1);
        EXPECT_TRUE(held->blocks.empty());
    }
    EXPECT_GE(before - after, static_cast<long>(kBlocks * kBlock / 1024 / 2))
        << before << " KiB -> " << after;
    for (void* spacer : spacers) std::free(spacer);
}

}  // namespace
}  // namespace tarnwick::app
