/*
 * Runs tasks on three pools: asio workers that also serve timers and sockets, an asio pool for
 * blocking work, and a GrowingPool of detached threads for commands. In the GrowingPool one mutex
 * covers the queue and the thread counts, and both posting and serving decide under it. Shutdown
 * first closes the entry by the stopped flag, then ends the commands, the workers and the blocking
 * pool in that order.
 */
#include "core/runtime.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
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

namespace pools {

constexpr auto kCommandThreadIdle = std::chrono::seconds(30);

// Threads made while every one is busy, up to a most; a thread beyond the least that waits for
// work too long ends. While the most are busy, at most `queue_limit` tasks wait.
class GrowingPool {
public:
    // No thread starts here; `least` is only the floor for shrinking. It also lifts `most`: least
    // 4 and most 1 give at most 4 threads.
    GrowingPool(unsigned least, unsigned most, unsigned queue_limit)
        : least_(least), most_(std::max(least, most)), queue_limit_(queue_limit) {}

    // False, with nothing queued, when the queue is full: how many wait and the threads are told.
    bool post(std::move_only_function<void()>& task, unsigned& waiting, unsigned& threads) {
        std::lock_guard lock(mutex_);
        // True without queuing: the caller drops the task and does not call its refusal.
        if (stopped_) return true;
        // Each thread that runs no task (idle, or just started) takes one queued task: only what is
        // left over waits.
        const std::size_t free_threads = threads_ - running_;
        // With 512 threads, 510 running and 1025 queued, 2 are free, so 1023 wait and one more
        // fits under a limit of 1024.
        const std::size_t left_waiting = queue_.size() - std::min(queue_.size(), free_threads);
        if (threads_ >= most_ && left_waiting >= queue_limit_) {
            waiting = static_cast<unsigned>(left_waiting);
            threads = threads_;
            return false;
        }
        queue_.push_back(std::move(task));
        // A thread already notified stays in idle_ until it gets the lock, so the queue's length
        // is compared: with one idle and two queued, another thread starts if the most allows it.
        if (idle_ >= queue_.size()) {
            work_.notify_one();
            return true;
        }
        if (threads_ >= most_) return true;  // taken by the next thread that ends a task
        ++threads_;
        std::thread([this] { serve(); }).detach();
        return true;
    }

    // Drops what is queued and waits for the running tasks (not for the caller's own).
    void stop() {
        std::deque<std::move_only_function<void()>> dropped;
        std::unique_lock lock(mutex_);
        stopped_ = true;
        dropped.swap(queue_);
        work_.notify_all();
        lock.unlock();
        // Destroyed without the lock, because the destructor of something a task holds may call
        // back into this pool.
        dropped.clear();
        lock.lock();
        // A caller on a thread of this pool cannot wait for its own end, so its thread is left out
        // of the count.
        const unsigned own = in_pool_ == this ? 1 : 0;
        ended_.wait(lock, [&] { return threads_ == own; });
    }

    unsigned threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    unsigned busy() const {
        std::lock_guard lock(mutex_);
        return threads_ - idle_;
    }
    unsigned queued() const {
        std::lock_guard lock(mutex_);
        return static_cast<unsigned>(queue_.size());
    }

private:
    void serve() {
        in_pool_ = this;
        std::unique_lock lock(mutex_);
        for (;;) {
            if (queue_.empty() && !stopped_) {
                ++idle_;
                const bool woke =
                    work_.wait_for(lock, kCommandThreadIdle, [&] { return !queue_.empty() || stopped_; });
                --idle_;
                // The lock is held from this check to the decrement below, so threads ending
                // together cannot go under `least_`.
                if (!woke && threads_ > least_) break;
                if (!woke) continue;
            }
            if (stopped_) break;
            auto task = std::move(queue_.front());
            queue_.pop_front();
            ++running_;
            lock.unlock();
            run_guarded(task, "a command");
            // What the task captured is destroyed while the lock is still free and the thread
            // still counts as running.
            task = nullptr;
            lock.lock();
            --running_;
        }
        --threads_;
        // Notified with the lock held, so a stop() waiting on another thread cannot return before
        // this one is done with ended_.
        ended_.notify_all();
    }

    static thread_local GrowingPool* in_pool_;
    const unsigned least_;
    const unsigned most_;
    const unsigned queue_limit_;
    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable ended_;
    std::deque<std::move_only_function<void()>> queue_;
    unsigned threads_ = 0;
    unsigned idle_ = 0;
    unsigned running_ = 0;
    bool stopped_ = false;
};

thread_local GrowingPool* GrowingPool::in_pool_ = nullptr;

}  // namespace pools

struct Runtime::Pools {
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
    std::vector<std::thread> workers;
    asio::thread_pool blocking;
    pools::GrowingPool commands;
    std::atomic<bool> stopped{false};
    std::mutex shutdown_mutex;

    Pools(unsigned worker_count, unsigned blocking_count, unsigned command_count, unsigned command_queue)
        : guard(asio::make_work_guard(io)),
          blocking(blocking_count),
          commands(worker_count, command_count, command_queue) {
        workers.reserve(worker_count);
        for (unsigned i = 0; i < worker_count; ++i) {
            workers.emplace_back([this] {
                // A handler that escapes run() must not end the worker: the pool goes on.
                for (;;) {
                    try {
                        // run() returns normally once the context is stopped; after an exception
                        // it may be called again without a restart.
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
    // hardware_concurrency may answer 0 when the number is unknown.
    return std::max(1u, std::thread::hardware_concurrency());
}

Runtime::Runtime() : Runtime(Options{}) {}

Runtime::Runtime(Options options) {
    unsigned workers = options.workers;
    // The least of 4 holds only for the default: an explicit 2 stays 2.
    if (workers == 0) workers = std::max(4u, usable_cores());
    const unsigned blocking = options.blocking == 0 ? 32u : options.blocking;
    const unsigned commands = options.commands == 0 ? kCommandThreads : options.commands;
    const unsigned queue = options.command_queue == 0 ? kCommandQueue : options.command_queue;
    pools_ = std::make_unique<Pools>(workers, blocking, commands, queue);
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

void Runtime::spawn_command(std::move_only_function<void()> task,
                            std::move_only_function<void(unsigned waiting, unsigned threads)> refused) {
    if (pools_->stopped.load(std::memory_order_acquire)) return;
    unsigned waiting = 0;
    unsigned threads = 0;
    if (pools_->commands.post(task, waiting, threads)) return;
    // Frees what the task holds before the refusal runs.
    task = nullptr;
    if (refused) refused(waiting, threads);
}

unsigned Runtime::command_threads() const { return pools_->commands.threads(); }
unsigned Runtime::busy_command_threads() const { return pools_->commands.busy(); }
unsigned Runtime::queued_commands() const { return pools_->commands.queued(); }

asio::io_context& Runtime::io() { return pools_->io; }

void Runtime::shutdown() {
    // Held to the end, so a second caller returns only when the first has finished the whole stop.
    std::lock_guard lock(pools_->shutdown_mutex);
    if (pools_->stopped.exchange(true, std::memory_order_acq_rel)) return;
    // Commands end while the workers still run, so a command waiting for a worker's task can
    // finish.
    pools_->commands.stop();
    pools_->guard.reset();
    // Dropping the guard alone would let the queued handlers run first; stop() leaves them unrun.
    pools_->io.stop();
    for (auto& worker : pools_->workers) {
        if (worker.get_id() == std::this_thread::get_id()) {
            worker.detach();  // shut down from one of its own tasks
        } else {
            worker.join();
        }
    }
    // Without stop(), join() would run everything still queued.
    pools_->blocking.stop();
    pools_->blocking.join();
}

}  // namespace tarnwick::app
