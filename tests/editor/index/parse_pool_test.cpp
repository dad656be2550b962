// The parse pool's threads run behind the threads that feed them: a scan's parses take the cores
// the walk and the searches leave.
#include <algorithm>
#include <condition_variable>
#include <mutex>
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

}  // namespace
}  // namespace tarnwick::testing
