/*
 * Watches real temporary folders and checks which paths arrive in which batch, how deep a
 * recursive watch reaches, and how a watcher ends. Batches come in on the watcher's thread while
 * the test runs on its own, so what the two share is kept under a mutex and waited for through a
 * condition variable. The usual path is to start a watcher, change files, wait for a number of
 * batches and compare their paths. The last two tests cover dropping a watcher while its handler
 * runs, from outside and from within the handler.
 */
#include "platform/watcher.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "support/log_test_support.h"
#include "support/temp_home.h"

namespace tarnwick::platform {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::write_file;

// Keeps every batch; waits for one with a generous limit so a slow machine only makes it slower.
class Batches {
public:
    // The handler keeps a pointer to this object, so a Batches must outlive its watcher; the tests
    // declare it first, which destroys it last.
    WatchHandler handler() {
        return [this](const WatchBatch& batch) {
            {
                std::lock_guard lock(mutex_);
                batches_.push_back(batch);
            }
            changed_.notify_all();
        };
    }
    // count is the total since the start, not the number of new batches: after a first batch, the
    // next one is awaited with 2. Batches that came before the call count too.
    bool wait_for(std::size_t count, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return batches_.size() >= count; });
    }
    // Hands out a copy made under the lock, so the caller can read it while further batches
    // arrive.
    std::vector<WatchBatch> all() {
        std::lock_guard lock(mutex_);
        return batches_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<WatchBatch> batches_;
};

constexpr WatchTiming kTiming{.quiet = 200ms, .tick = 25ms};

TEST(FolderWatcher, ChangesCloseTogetherArriveAsOneBatchOfEachPathOnce) {
    TempDir dir;
    Batches batches;
    auto watcher = FolderWatcher::start(dir.path(), batches.handler(), kTiming);
    ASSERT_TRUE(watcher) << watcher.error().message();

    write_file(dir.path() / "b.json", "1");
    write_file(dir.path() / "a.json", "1");
    write_file(dir.path() / "b.json", "2");
    ASSERT_TRUE(batches.wait_for(1));
    // Every change the writes made has been handed over: no later batch can come of them.
    ASSERT_TRUE(testing::wait_until([&] { return (*watcher)->caught_up(); }));
    const auto got = batches.all();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].root, dir.path());
    // b.json was written first and twice, yet it is listed once and after a.json: paths come in
    // sorted order, not in the order of the writes.
    EXPECT_EQ(got[0].paths,
              (std::vector<std::filesystem::path>{dir.path() / "a.json", dir.path() / "b.json"}));
}

// A chain of `depth` folders "d" below `top`; answers the deepest.
std::filesystem::path folder_chain(const std::filesystem::path& top, std::size_t depth) {
    std::filesystem::path at = top;
    for (std::size_t i = 0; i < depth; ++i) at /= "d";
    // Makes the missing parents too, top included. A depth of 3 gives top/d/d/d, a depth of 0 just
    // top.
    std::filesystem::create_directories(at);
    return at;
}

TEST(FolderWatcher, ARecursiveWatchGoesDownToItsDepthAndSaysWhenAChainGoesFurther) {
    TempDir dir;
    const auto shallow = dir.path() / "shallow";
    const auto deep = dir.path() / "deep";
    // This chain sits exactly on the limit and must still count as whole; the other goes 50
    // folders past it.
    folder_chain(shallow, kWatchDepth);
    folder_chain(deep, kWatchDepth + 50);
    Batches batches;
    auto whole = FolderWatcher::start(shallow, batches.handler(), kTiming, {.recursive = true, .skip = {}});
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_FALSE((*whole)->partial());
    auto cut = FolderWatcher::start(deep, batches.handler(), kTiming, {.recursive = true, .skip = {}});
    ASSERT_TRUE(cut) << cut.error().message();
    EXPECT_TRUE((*cut)->partial());
    // The deepest folder it watches still reports.
    std::filesystem::path last = deep;
    for (std::size_t i = 0; i < kWatchDepth; ++i) last /= "d";
    write_file(last / "seen.txt", "1");
    ASSERT_TRUE(batches.wait_for(1));
    const auto got = batches.all();
    ASSERT_FALSE(got.empty());
    // Both watchers report to the same Batches. Nothing is written below shallow once its watcher
    // runs, so the first batch has to come from deep.
    EXPECT_EQ(got[0].root, deep);
    EXPECT_NE(std::ranges::find(got[0].paths, last / "seen.txt"), got[0].paths.end());
}

TEST(FolderWatcher, SeesRenamesAndRemovalsButNotTheInsideOfSubfolders) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "sub");
    write_file(dir.path() / "old.json", "1");
    Batches batches;
    auto watcher = FolderWatcher::start(dir.path(), batches.handler(), kTiming);
    ASSERT_TRUE(watcher) << watcher.error().message();

    // Written before the rename, so if the watcher did look inside sub, this path would turn up in
    // the batch compared below.
    write_file(dir.path() / "sub" / "deep.json", "1");
    std::filesystem::rename(dir.path() / "old.json", dir.path() / "new.json");
    ASSERT_TRUE(batches.wait_for(1));
    EXPECT_EQ(batches.all()[0].paths,
              (std::vector<std::filesystem::path>{dir.path() / "new.json", dir.path() / "old.json"}));

    std::filesystem::remove(dir.path() / "new.json");
    ASSERT_TRUE(batches.wait_for(2));
    // The second batch holds only its own change; paths already handed over are not repeated.
    EXPECT_EQ(batches.all()[1].paths, std::vector<std::filesystem::path>{dir.path() / "new.json"});
}

TEST(FolderWatcher, AFolderThatIsNotThereCannotBeWatched) {
    TempDir dir;
    auto watcher = FolderWatcher::start(dir.path() / "missing", [](const WatchBatch&) {});
    ASSERT_FALSE(watcher);
    // rfind with position 0 tests for a prefix; the system's reason after the colon is left open.
    EXPECT_EQ(
        watcher.error().message().rfind("could not watch " + (dir.path() / "missing").string() + ": ", 0), 0u)
        << watcher.error().message();
}

TEST(FolderWatcher, DroppingItWaitsForTheBatchUnderWayAndThenNothingMoreArrives) {
    TempDir dir;
    // Read before the watcher starts, so a higher count seen in the handler means that the drop
    // further down has begun.
    const auto stops = folder_watcher_stops();
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false;
    bool finished = false;
    int calls = 0;
    auto watcher = FolderWatcher::start(
        dir.path(),
        [&](const WatchBatch&) {
            {
                std::lock_guard lock(mutex);
                entered = true;
                ++calls;
            }
            cv.notify_all();
            // Still under way when the drop begins.
            EXPECT_TRUE(testing::wait_until([&] { return folder_watcher_stops() > stops; }));
            // The lock is not held during the wait above, because the test needs the mutex to see
            // entered before it starts the drop.
            std::lock_guard lock(mutex);
            finished = true;
        },
        kTiming);
    ASSERT_TRUE(watcher) << watcher.error().message();
    write_file(dir.path() / "a.json", "1");
    {
        std::unique_lock lock(mutex);
        // Dropping before the handler was entered could end the watcher without a batch, and
        // finished would stay false.
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return entered; }));
    }
    // Called with the mutex free: the handler still has to lock it to set finished, and the drop
    // waits for the handler, so holding it here would deadlock.
    watcher->reset();
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(finished);
    }
    // Its thread has ended: nothing is left to hand over a later change.
    write_file(dir.path() / "b.json", "1");
    std::lock_guard lock(mutex);
    EXPECT_EQ(calls, 1);
}

TEST(FolderWatcher, MayBeDroppedFromItsOwnHandler) {
    TempDir dir;
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_ptr<FolderWatcher> held;
    bool dropped = false;
    auto watcher = FolderWatcher::start(
        dir.path(),
        [&](const WatchBatch&) {
            std::unique_ptr<FolderWatcher> mine;
            {
                std::lock_guard lock(mutex);
                // held is filled before the file is written, so the batch finds the watcher here.
                // It is moved out under the lock and destroyed after the lock is released.
                mine = std::move(held);
            }
            // This runs on the watcher's own thread, so the drop must not wait for that thread to
            // end. The lines below still use the captures, so the handler object has to live until
            // it returns.
            mine.reset();
            std::lock_guard lock(mutex);
            dropped = true;
            // Notifying under the lock keeps the test from waking, returning and destroying cv
            // before this call is done.
            cv.notify_all();
        },
        kTiming);
    ASSERT_TRUE(watcher) << watcher.error().message();
    {
        std::lock_guard lock(mutex);
        held = std::move(*watcher);
    }
    write_file(dir.path() / "a.json", "1");
    std::unique_lock lock(mutex);
    EXPECT_TRUE(cv.wait_for(lock, 10s, [&] { return dropped; }));
}

}  // namespace
}  // namespace tarnwick::platform
