/*
 * Exercises the runtime's ways of running work: the worker pool behind spawn and io, the blocking
 * pool, and command threads that grow on demand up to a limit, with a queue beyond it. Latches,
 * promises and flags hold tasks in a known state while the test looks at the pool, so the checks
 * rest on agreement between threads rather than on timing. Waits on futures have a time limit, so
 * a lost task fails the test instead of hanging it.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <latch>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <sched.h>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include "core/runtime.h"

namespace tarnwick::testing {
namespace {

// Each thread of the process has one entry in this folder, so two readings around a construction
// give the number of threads it started, provided nothing else starts or ends one in between.
std::size_t own_threads() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Runs `body` on a thread of its own held to the first `count` cores this process may run on.
template <class Body>
void on_cores(int count, Body body) {
    // An affinity belongs to a thread and is inherited by the threads it starts. Setting it on a
    // thread that ends with this call leaves the caller's cores alone, while whatever body starts
    // is held to the few.
    std::thread([&] {
        cpu_set_t all;
        CPU_ZERO(&all);
        // A failed assertion returns from this lambda only: body is skipped and the calling test
        // goes on after the join.
        ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
        cpu_set_t some;
        CPU_ZERO(&some);
        // Picks from the allowed cores rather than from 0 upwards: with 2, 3 and 5 allowed and a
        // count of 2, it takes 2 and 3. If fewer than count are allowed, it takes them all.
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &some);
                ++taken;
            }
        }
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        body();
    }).join();
}

TEST(Runtime, UsableCoresAreTheAffinitysNotTheMachines) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(app::usable_cores(), static_cast<unsigned>(CPU_COUNT(&all)));
    on_cores(1, [] { EXPECT_EQ(app::usable_cores(), 1u); });
    if (CPU_COUNT(&all) >= 2) on_cores(2, [] { EXPECT_EQ(app::usable_cores(), 2u); });
}

TEST(Runtime, TheDefaultWorkerPoolHeldToOneCoreHasFourWorkers) {
    on_cores(1, [] {
        // Read inside the restricted thread, so that this thread is in both readings and cancels
        // out.
        const std::size_t before = own_threads();
        app::Runtime runtime{app::Runtime::Options{.blocking = 1}};
        EXPECT_EQ(own_threads() - before, 4u + 1u);
    });
}

TEST(Runtime, TasksRunOnBothPoolsAndATaskThatThrowsLeavesThePoolWorking) {
    app::Runtime runtime{app::Runtime::Options{.workers = 1, .blocking = 1}};
    std::promise<void> after_throw;
    std::promise<void> blocking_ran;
    // With one thread in each pool, the second task can run only where the first one threw. An
    // exception that left the thread's function would end the process.
    runtime.spawn([] { throw std::runtime_error("a task failed"); });
    runtime.spawn([&] { after_throw.set_value(); });
    // An int is not a std::exception, so a handler for that type alone would miss it.
    runtime.spawn_blocking([] { throw 42; });
    runtime.spawn_blocking([&] { blocking_ran.set_value(); });
    EXPECT_EQ(after_throw.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(blocking_ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(Runtime, TimersRunOnTheWorkerPool) {
    app::Runtime runtime{app::Runtime::Options{.workers = 2, .blocking = 1}};
    std::promise<void> fired;
    asio::steady_timer timer(runtime.io(), std::chrono::milliseconds(1));
    // The callback runs only if the pool's threads are the ones running this io context.
    timer.async_wait([&](const std::error_code&) { fired.set_value(); });
    EXPECT_EQ(fired.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(Runtime, ShutdownWaitsForTheRunningTaskAndDropsTheQueuedOnes) {
    // What a queued task holds is released without the task running.
    struct Held {
        std::atomic<bool>* released;
        // Fires when the queued closure is destroyed, whether it ran or not, which is why
        // queued_ran is checked beside it.
        ~Held() {
            if (released) released->store(true);
        }
    };
    std::atomic<bool> queued_ran{false};
    std::atomic<bool> queued_released{false};
    std::atomic<bool> running_finished{false};
    std::latch running_started(1);
    std::atomic<bool> go{false};
    {
        app::Runtime runtime{app::Runtime::Options{.workers = 1, .blocking = 1}};
        // Keeps the only worker busy until go is set, so the next task has to stay in the queue.
        runtime.spawn([&] {
            running_started.count_down();
            while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            running_finished = true;
        });
        runtime.spawn([&, held = std::make_unique<Held>(&queued_released)] { queued_ran = true; });
        running_started.wait();

        // Shutdown waits for the running task, and that task waits for go, which is set further
        // down. Called on this thread, it would never return.
        std::thread stopper([&] { runtime.shutdown(); });
        while (!runtime.io().stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Set only after the io context has stopped; earlier, the freed worker could still pick up
        // the queued task.
        go = true;
        stopper.join();
        EXPECT_TRUE(running_finished);

        runtime.spawn([&] { queued_ran = true; });  // after shutdown: dropped
    }
    EXPECT_FALSE(queued_ran);
    EXPECT_TRUE(queued_released);
}

// Commands that wait on a peer which never answers hold threads of their own: a command sent after
// two hundred of them, on a runtime of two workers, still runs while they wait; the pool goes back
// down to nothing busy once they are let go.
TEST(RuntimeCommands, ACommandRunsWhileTwoHundredOthersWaitOnAPeer) {
    app::Runtime runtime(app::Runtime::Options{.workers = 2, .blocking = 1});
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0;
    bool answered = false;
    for (int i = 0; i < 200; ++i) {
        runtime.spawn_command([&] {
            std::unique_lock lock(mutex);
            ++waiting;
            changed.notify_all();
            // The wait lets go of the mutex, so the other commands can come in and count
            // themselves.
            changed.wait(lock, [&] { return answered; });
            --waiting;
            changed.notify_all();
        });
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return waiting == 200; }));
    }
    std::promise<void> ran;
    runtime.spawn_command([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // The 200 that still wait hold a thread each, and the one that just ran needed another.
    EXPECT_GE(runtime.command_threads(), 201u);
    {
        std::lock_guard lock(mutex);
        answered = true;
    }
    changed.notify_all();
    // Each command lowers the count under the mutex on its way out, so 0 means that all 200 have
    // passed their wait.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return waiting == 0; }));
}

// Past its most threads, a command waits for one to end rather than starting another.
TEST(RuntimeCommands, PastItsMostThreadsACommandWaitsForOneToEnd) {
    app::Runtime runtime(app::Runtime::Options{.workers = 1, .blocking = 1, .commands = 3});
    std::latch started(3);
    std::promise<void> release;
    // A shared future lets one set_value release every command that holds a copy.
    auto released = release.get_future().share();
    for (int i = 0; i < 3; ++i)
        runtime.spawn_command([&started, released] {
            started.count_down();
            released.wait();
        });
    started.wait();
    std::atomic<bool> fourth{false};
    std::promise<void> ran;
    runtime.spawn_command([&] {
        fourth = true;
        ran.set_value();
    });
    // The latch has shown all three threads to be taken, so the new command can neither get a
    // thread nor run before the release.
    EXPECT_EQ(runtime.command_threads(), 3u);
    EXPECT_FALSE(fourth.load());
    release.set_value();
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

// Past its most threads and its queue, a command is refused at once on the caller's thread, told how
// many wait and how many threads the pool has, and never runs; the queued one runs once a thread ends.
TEST(RuntimeCommands, PastItsQueueACommandIsRefusedAtOnceAndNeverRuns) {
    app::Runtime runtime(
        app::Runtime::Options{.workers = 1, .blocking = 1, .commands = 2, .command_queue = 1});
    std::latch started(2);
    std::promise<void> release;
    auto released = release.get_future().share();
    for (int i = 0; i < 2; ++i)
        runtime.spawn_command([&started, released] {
            started.count_down();
            released.wait();
        });
    started.wait();
    std::promise<void> queued_ran;
    // Takes the only place in the queue. This one must be accepted, so its refusal callback fails
    // the test.
    runtime.spawn_command([&] { queued_ran.set_value(); }, [](unsigned, unsigned) { ADD_FAILURE(); });
    EXPECT_EQ(runtime.queued_commands(), 1u);

    std::atomic<bool> refused_ran{false};
    // Not atomic, because the callback is expected on this very thread, before spawn_command
    // returns.
    std::optional<std::pair<unsigned, unsigned>> refused;
    const auto caller = std::this_thread::get_id();
    std::thread::id refused_on;
    runtime.spawn_command([&] { refused_ran = true; },
                          [&](unsigned waiting, unsigned threads) {
                              refused.emplace(waiting, threads);
                              refused_on = std::this_thread::get_id();
                          });
    ASSERT_TRUE(refused.has_value()) << "refused before spawn_command returned";
    // The callback gets the number waiting first, 1, then the number of threads, 2.
    EXPECT_EQ(*refused, std::pair(1u, 2u));
    EXPECT_EQ(refused_on, caller);
    // The refused command took no place in the queue.
    EXPECT_EQ(runtime.queued_commands(), 1u);

    release.set_value();
    EXPECT_EQ(queued_ran.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(refused_ran.load());
}

}  // namespace
}  // namespace tarnwick::testing
