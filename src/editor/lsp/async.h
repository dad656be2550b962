// The few async pieces the language-server tasks wait on. Every wait is a bell: whatever may end
// it (data, a timer, a stop token, a process ending) rings the bell from any thread, and the waiting
// task looks again at what it waits for. No task ever blocks a worker thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>

namespace tarnwick::editor::lsp {

using Executor = asio::any_io_executor;

// The completion of a detached task: what escapes it is recorded as a panic, as the runtime does
// for its own tasks.
void note_task_end(std::exception_ptr escaped);
inline constexpr auto kRecordPanics = [](std::exception_ptr escaped) { note_task_end(escaped); };

// Rung from any thread; one waiter. Rings while nobody waits are kept as one.
// Always held by a shared pointer. A ring never resumes the waiter inline: it is posted, so the
// ringing code (which may hold a lock or stand in another task) goes on first.
class Bell : public std::enable_shared_from_this<Bell> {
public:
    explicit Bell(const Executor& executor) : channel_(executor, 1) {}
    void ring();
    // False when the wait itself was cancelled (the awaiting task is being dropped).
    asio::awaitable<bool> wait();

private:
    asio::experimental::concurrent_channel<void(asio::error_code, int)> channel_;
};

// A stop or cancellation token: cancelled once, seen by copies, with callbacks for waiters.
class CancelToken {
public:
    CancelToken();
    void cancel() const;
    bool cancelled() const;
    // f runs at once when the token is already cancelled, else once when it is. The id takes it away.
    std::uint64_t subscribe(std::function<void()> f) const;
    void unsubscribe(std::uint64_t id) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Rings `bell` when `token` is cancelled, for as long as it lives.
class RingOnCancel {
public:
    RingOnCancel(const CancelToken& token, std::shared_ptr<Bell> bell);
    ~RingOnCancel();
    RingOnCancel(const RingOnCancel&) = delete;
    RingOnCancel& operator=(const RingOnCancel&) = delete;

private:
    CancelToken token_;
    std::uint64_t id_;
};

// Waits `delay`; true when it passed, false when `token` was cancelled first (looked at first).
asio::awaitable<bool> sleep_unless_cancelled(std::chrono::steady_clock::duration delay, CancelToken token);

// Something that happens once, waited for by any number of tasks: a task's end, a signal.
class Latch {
public:
    void set();
    bool is_set() const;
    // Rings `bell` once set (at once when it is).
    void ring_when_set(const std::shared_ptr<Bell>& bell) const;
    asio::awaitable<void> wait() const;
    // Waits at most `limit`; whether it was set.
    asio::awaitable<bool> wait_for(std::chrono::steady_clock::duration limit) const;

private:
    struct State {
        std::mutex mutex;
        bool set = false;
        std::vector<std::shared_ptr<Bell>> waiters;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tarnwick::editor::lsp
