#include "core/runtime.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <sched.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "core/panic.h"

namespace tarnwick::app {

struct Runtime::Pools {
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
    std::vector<std::thread> workers;
    asio::thread_pool blocking;
    std::atomic<bool> stopped{false};
    std::mutex shutdown_mutex;

    Pools(unsigned worker_count, unsigned blocking_count)
        : guard(asio::make_work_guard(io)), blocking(blocking_count) {
        workers.reserve(worker_count);
        for (unsigned i = 0; i < worker_count; ++i) {
            workers.emplace_back([this] {
                // A handler that escapes run() must not end the worker: the pool goes on.
                for (;;) {
                    try {
                        io.run();
                        return;
                    } catch (const std::exception& e) {
                        record_panic(e.what());
                    } catch (...) {
                        record_panic("a worker handler ended by an exception of unknown type");
                    }
                }
            });
        }
    }
};

unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

Runtime::Runtime() : Runtime(Options{}) {}

Runtime::Runtime(Options options) {
    unsigned workers = options.workers;
    if (workers == 0) workers = std::max(4u, usable_cores());
    const unsigned blocking = options.blocking == 0 ? 32u : options.blocking;
    pools_ = std::make_unique<Pools>(workers, blocking);
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::move_only_function<void()> task) {
    if (pools_->stopped.load(std::memory_order_acquire)) return;
    asio::post(pools_->io, [task = std::move(task)]() mutable { run_guarded(task, "a task"); });
}

void Runtime::spawn_blocking(std::move_only_function<void()> task) {
    if (pools_->stopped.load(std::memory_order_acquire)) return;
    asio::post(pools_->blocking, [task = std::move(task)]() mutable { run_guarded(task, "a task"); });
}

asio::io_context& Runtime::io() { return pools_->io; }

void Runtime::shutdown() {
    std::lock_guard lock(pools_->shutdown_mutex);
    if (pools_->stopped.exchange(true, std::memory_order_acq_rel)) return;
    pools_->guard.reset();
    pools_->io.stop();
    for (auto& worker : pools_->workers) {
        if (worker.get_id() == std::this_thread::get_id()) {
            worker.detach();  // shut down from one of its own tasks
        } else {
            worker.join();
        }
    }
    pools_->blocking.stop();
    pools_->blocking.join();
}

}  // namespace tarnwick::app
