// The feed of one plain terminal: an unbounded first-in-first-out channel from its reader and waiter
// threads to its pump. It knows when every sender has gone, and a send fails once the receiver has.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tarnwick::term {

// Bytes as read from the pseudo console (1 to 16384 of them).
struct OutputChunk {
    std::string bytes;
};
// The shell's exit code, or none when waiting for it failed.
struct ExitNotice {
    std::optional<std::int32_t> code;
};
using TerminalMessage = std::variant<OutputChunk, ExitNotice>;

namespace detail {
struct FeedState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<TerminalMessage> queue;
    int senders = 0;
    bool receiver = true;
};
}  // namespace detail

class FeedSender {
public:
    explicit FeedSender(std::shared_ptr<detail::FeedState> state) : state_(std::move(state)) {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    FeedSender(const FeedSender& other) : FeedSender(other.state_) {}
    FeedSender(FeedSender&& other) noexcept = default;
    FeedSender& operator=(const FeedSender&) = delete;
    FeedSender& operator=(FeedSender&&) = delete;
    ~FeedSender() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        if (--state_->senders == 0) state_->ready.notify_all();
    }

    // False when the pump has gone.
    bool send(TerminalMessage message) {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver) return false;
        state_->queue.push_back(std::move(message));
        state_->ready.notify_one();
        return true;
    }

private:
    std::shared_ptr<detail::FeedState> state_;
};

struct FeedTimeout {};
struct FeedDisconnected {};
using FeedEvent = std::variant<TerminalMessage, FeedTimeout, FeedDisconnected>;

class FeedReceiver {
public:
    explicit FeedReceiver(std::shared_ptr<detail::FeedState> state) : state_(std::move(state)) {}
    FeedReceiver(FeedReceiver&&) noexcept = default;
    FeedReceiver& operator=(FeedReceiver&&) noexcept = default;
    ~FeedReceiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver = false;
        state_->queue.clear();
    }

    // The next message; waiting messages come before a time-out or the end of the senders.
    FeedEvent receive_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(state_->mutex);
        while (state_->queue.empty()) {
            if (state_->senders == 0) return FeedDisconnected{};
            if (state_->ready.wait_until(lock, deadline) == std::cv_status::timeout &&
                state_->queue.empty()) {
                if (state_->senders == 0) return FeedDisconnected{};
                return FeedTimeout{};
            }
        }
        TerminalMessage message = std::move(state_->queue.front());
        state_->queue.pop_front();
        return message;
    }

private:
    std::shared_ptr<detail::FeedState> state_;
};

// A new feed: its receiver and a first sender (copy it for the second).
inline std::pair<FeedSender, FeedReceiver> make_feed() {
    auto state = std::make_shared<detail::FeedState>();
    return {FeedSender(state), FeedReceiver(state)};
}

}  // namespace tarnwick::term
