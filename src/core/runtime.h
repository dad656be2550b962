// The async runtime: a worker pool for tasks, timers and sockets, and a separate blocking pool for work
// that waits on the disk, a process or a lock.
#pragma once

#include <functional>
#include <memory>

namespace asio {
class io_context;
}

namespace tarnwick::app {

// The cores this process may run on (its CPU affinity, as `nproc` counts them), at least 1. A pool
// sized by the machine's cores when the process is held to fewer only adds threads that wait, each
// with its stack and its own malloc arena.
unsigned usable_cores();

class Runtime {
public:
    struct Options {
        unsigned workers = 0;        // 0: one per usable core, at least 4
        unsigned blocking = 0;       // 0: 32
        unsigned commands = 0;       // the command pool's most threads; 0: kCommandThreads
        unsigned command_queue = 0;  // the most commands waiting for one of them; 0: kCommandQueue
    };

    // The front end's asynchronous commands run on a pool of their own that grows while every thread
    // is busy: a command that waits on a peer (a language server that does not answer, a slow
    // process) holds its own thread and no other command waits behind it. Past this many at once the
    // next waits for one to end; a thread idle for kCommandThreadIdle ends, down to the cores'
    // number.
    static constexpr unsigned kCommandThreads = 512;
    // While every thread is busy, at most this many commands wait for one; the next is refused at
    // once, so a pile of calls to a peer that stopped answering never grows without bound.
    static constexpr unsigned kCommandQueue = 1024;

    Runtime();
    explicit Runtime(Options options);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Queues a task on the worker pool. What escapes a task is recorded as a panic; the pool goes on.
    // After shutdown the task is dropped unrun.
    void spawn(std::move_only_function<void()> task);
    // The same on the blocking pool.
    void spawn_blocking(std::move_only_function<void()> task);
    // The same on the command pool. When its queue is full, `refused` runs at once on the caller's
    // thread with the queue's length and the pool's threads, and `task` is dropped unrun; after
    // shutdown both are dropped.
    void spawn_command(std::move_only_function<void()> task,
                       std::move_only_function<void(unsigned waiting, unsigned threads)> refused = nullptr);
    // The command pool's threads now, how many of them run a task, and how many tasks wait (for its
    // tests).
    unsigned command_threads() const;
    unsigned busy_command_threads() const;
    unsigned queued_commands() const;

    // The worker pool's context, for timers and sockets.
    asio::io_context& io();

    // Stops taking work, drops what is queued and waits for the running tasks. Idempotent.
    void shutdown();

private:
    struct Pools;
    std::unique_ptr<Pools> pools_;
};

}  // namespace tarnwick::app
