#include "platform/allocator.h"

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <optional>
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

// In a child process (the limit is the process's for good): the arenas there before and after 32
// threads, all alive at once, each allocated; the exit status says -1 when the limit was refused.
std::pair<int, int> arenas_around_threads(std::optional<int> limit) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const int before = arena_count();
        if (limit && !limit_allocator_arenas(*limit)) ::_exit(3);
        std::barrier all(32);
        std::vector<std::thread> threads;
        for (int i = 0; i < 32; ++i)
            threads.emplace_back([&all] {
                void* block = std::malloc(4096);
                all.arrive_and_wait();  // every thread holds its block, so none hands its arena on
                std::free(block);
            });
        for (auto& thread : threads) thread.join();
        const int counts[2] = {before, arena_count()};
        ::_exit(::write(fds[1], counts, sizeof counts) == sizeof counts ? 0 : 4);
    }
    ::close(fds[1]);
    int counts[2] = {-1, -1};
    EXPECT_EQ(::read(fds[0], counts, sizeof counts), static_cast<ssize_t>(sizeof counts));
    ::close(fds[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return {counts[0], counts[1]};
}

TEST(AllocatorArenas, ThreadsStartedAfterTheLimitShareTheArenasThereAre) {
    // Unlimited, threads that allocate at once each make an arena.
    const auto [free_before, free_after] = arenas_around_threads(std::nullopt);
    EXPECT_GT(free_after, free_before + 8);
    // Limited to two, they make none past two.
    const auto [before, after] = arenas_around_threads(2);
    EXPECT_LE(after, std::max(before, 2));
}

TEST(AllocatorArenas, ALimitOfNoArenaIsRefused) {
    EXPECT_FALSE(limit_allocator_arenas(0));
    EXPECT_FALSE(limit_allocator_arenas(-1));
}

}  // namespace
}  // namespace tarnwick::platform
