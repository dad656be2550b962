/*
 * Hands unused heap memory back to the system periodically from one background thread. Callbacks
 * registered through add_memory_release run before the trim, so what they free can go back in the
 * same pass.
 */
#include "core/memory_trim.h"

#include <malloc.h>

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace tarnwick::app {

bool trim_memory() { return ::malloc_trim(0) != 0; }

namespace {

struct Releases {
    std::mutex lock;
    std::vector<std::function<void()>> each;
};

// Never destroyed: the trimmer's thread may run the releases while the process's statics go.
Releases& releases() {
    static auto* kept = new Releases;
    return *kept;
}

}  // namespace

void add_memory_release(std::function<void()> release) {
    auto& kept = releases();
    std::lock_guard held(kept.lock);
    kept.each.push_back(std::move(release));
}

void release_and_trim_memory() {
    std::vector<std::function<void()>> each;
    {
        auto& kept = releases();
        std::lock_guard held(kept.lock);
        // Copied so that the lock is not held while the callbacks run. A callback may then call
        // add_memory_release without deadlock; what it adds runs from the next pass on.
        each = kept.each;
    }
    for (const auto& release : each) release();
    (void)trim_memory();
}

void start_memory_trimmer() {
    static std::once_flag started;
    std::call_once(started, [] {
        // Stopped and joined only when the process's statics go.
        static std::jthread trimmer([](std::stop_token stop) {
            std::mutex lock;
            std::condition_variable_any wake;
            while (!stop.stop_requested()) {
                {
                    std::unique_lock held(lock);
                    // The predicate is never true, so a spurious wakeup does not shorten the wait;
                    // only the period or a stop request ends it.
                    wake.wait_for(held, stop, kMemoryTrimPeriod, [] { return false; });
                }
                if (stop.stop_requested()) break;
                release_and_trim_memory();
            }
        });
    });
}

}  // namespace tarnwick::app
