#include "core/memory_trim.h"

#include <malloc.h>

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tarnwick::app {

bool trim_memory() { return ::malloc_trim(0) != 0; }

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
                    wake.wait_for(held, stop, kMemoryTrimPeriod, [] { return false; });
                }
                if (stop.stop_requested()) break;
                (void)trim_memory();
            }
        });
    });
}

}  // namespace tarnwick::app
