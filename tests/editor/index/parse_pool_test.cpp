// The parse pool's threads run behind the threads that feed them: a scan's parses take the cores
// the walk and the searches leave.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "editor/index/parse_pool.h"
#include "platform/thread_priority.h"

namespace tarnwick::testing {
namespace {

TEST(ParsePoolThreads, RunBehindTheThreadThatFeedsThem) {
    auto pool = editor::index::ParsePool::make(2);
    auto feed = pool->feed();
    std::mutex lock;
    std::condition_variable done;
    std::vector<int> nices;
    std::vector<editor::index::ParseFeed::Job> jobs;
    for (int i = 0; i < 8; ++i)
        jobs.push_back([&](editor::index::ParserCache&) {
            std::lock_guard held(lock);
            nices.push_back(platform::thread_nice());
            done.notify_all();
        });
    feed->add(std::move(jobs));
    std::unique_lock held(lock);
    done.wait(held, [&] { return nices.size() == 8; });
    const int behind = std::min(platform::thread_nice() + editor::index::kParseNiceSteps, 19);
    for (const int nice : nices) EXPECT_EQ(nice, behind);
}

// Parses are let in by their text's bytes in the order they asked: those that fit run side by side,
// one larger than the bound runs alone, and one that waits for room holds back those after it.
TEST(ParseAdmissionBound, LetsInWhatFitsInTurnAndALargeTextAlone) {
    editor::index::ParseAdmission gate(100);
    std::optional<editor::index::ParseAdmission::Admitted> first(gate.admit(60));
    std::optional<editor::index::ParseAdmission::Admitted> second(gate.admit(40));
    EXPECT_EQ(gate.bytes_running(), 100u);

    std::mutex lock;
    std::vector<std::string> order;
    const auto take = [&](std::string name, std::size_t bytes) {
        return std::jthread([&, name = std::move(name), bytes] {
            const auto admitted = gate.admit(bytes);
            std::lock_guard held(lock);
            order.push_back(name + "@" + std::to_string(gate.bytes_running()));
        });
    };
    const auto wait_for = [&](std::size_t waiting) {
        // The gate's own count of those waiting; no clock.
        while (gate.waiting() != waiting) std::this_thread::yield();
    };
    auto large = take("large", 500);
    wait_for(1);
    // Behind the large text, though it would fit beside what runs once the first goes.
    auto small = take("small", 10);
    wait_for(2);
    first.reset();
    EXPECT_EQ(gate.waiting(), 2u);
    second.reset();
    large.join();
    small.join();
    EXPECT_EQ(order, (std::vector<std::string>{"large@500", "small@10"}));
    EXPECT_EQ(gate.bytes_running(), 0u);
}

}  // namespace
}  // namespace tarnwick::testing
