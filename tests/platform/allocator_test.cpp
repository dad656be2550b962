#include "platform/allocator.h"

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwick::platform {
namespace {

// The arenas glibc's allocator holds now, from its own report.
int arena_count() {
    char* text = nullptr;
    std::size_t size = 0;
    FILE* out = ::open_memstream(&text, &size);
    if (out == nullptr) return -1;
    ::malloc_info(0, out);
    std::fclose(out);
    int count = 0;
    for (std::string_view rest(text, size); rest.find("<heap nr=") != std::string_view::npos; ++count)
        rest.remove_prefix(rest.find("<heap nr=") + 1);
    std::free(text);
    return count;
}

// The arenas there before and after 32 threads, all alive at once, each allocated; -1 when the limit
// was refused.
std::pair<int, int> arenas_around_threads(int limit) {
    const int before = arena_count();
    if (limit > 0 && !limit_allocator_arenas(limit)) return {-1, -1};
    std::barrier all(32);
    std::vector<std::thread> threads;
    for (int i = 0; i < 32; ++i)
        threads.emplace_back([&all] {
            void* block = std::malloc(4096);
            all.arrive_and_wait();  // every thread holds its block, so none hands its arena on
            std::free(block);
        });
    for (auto& thread : threads) thread.join();
    return {before, arena_count()};
}

constexpr const char* kChildVariable = "TARNWICK_ARENAS_TEST_CHILD";

// glibc fixes its limit once a process has more than eight arenas, which this test program has by
// the time a test runs: the count is taken in a fresh copy of the program, here, before main.
[[maybe_unused]] const bool child_counted = [] {
    const char* limit = std::getenv(kChildVariable);
    if (limit == nullptr) return false;
    const auto [before, after] = arenas_around_threads(std::atoi(limit));
    std::printf("%d %d\n", before, after);
    std::fflush(stdout);
    ::_exit(0);
}();

// Runs the count in a fresh copy of this program, with `limit` arenas (0: glibc's own).
std::pair<int, int> arenas_in_fresh_process(int limit) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::setenv(kChildVariable, std::to_string(limit).c_str(), 1);
        ::execl("/proc/self/exe", "test_tarnwick", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    int before = -1, after = -1;
    EXPECT_EQ(std::sscanf(out.c_str(), "%d %d", &before, &after), 2) << out;
    return {before, after};
}

TEST(AllocatorArenas, ThreadsStartedAfterTheLimitShareTheArenasThereAre) {
    // Unlimited, threads that allocate at once each make an arena.
    const auto [free_before, free_after] = arenas_in_fresh_process(0);
    EXPECT_GT(free_after, free_before + 8);
    // Limited to two, they make none past two.
    const auto [before, after] = arenas_in_fresh_process(2);
    ASSERT_GE(before, 1);
    EXPECT_LE(after, std::max(before, 2));
}

TEST(AllocatorArenas, ALimitOfNoArenaIsRefused) {
    EXPECT_FALSE(limit_allocator_arenas(0));
    EXPECT_FALSE(limit_allocator_arenas(-1));
}

}  // namespace
}  // namespace tarnwick::platform
