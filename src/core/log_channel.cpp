/*
 * Carries log lines from any number of senders to one receiver through a shared ring of fixed
 * size. Senders claim a place, fill it and wake the receiver only if it has announced that it
 * sleeps; a full ring refuses the line instead of waiting. The shared state also counts the
 * senders and notes whether the receiver lives, so each side learns when the other is gone.
 */
#include "core/log_channel.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <ctime>

namespace tarnwick::app {
namespace detail {

// A bounded ring in the manner of Vyukov's queue: each cell carries a sequence number that tells
// producers whether it is free and the consumer whether it is filled, so offering is one
// compare-and-swap and never waits. The consumer sleeps on a futex only when the ring is empty.
struct LogChannelState {
    // For position p, a sequence of p means free and p + 1 filled; taking the line sets it to p
    // plus the ring's size, which is free for the next lap.
    struct Cell {
        std::atomic<std::size_t> sequence{0};
        LogLine line;
    };

    // The size is rounded up to a power of two so that `& mask` can stand for a remainder: 5 gives
    // 8 cells and mask 7. At least 2 are needed, for with a single cell "filled at p" and "free
    // for p + 1" would be the same number.
    explicit LogChannelState(std::size_t capacity)
        : mask(std::bit_ceil(capacity < 2 ? std::size_t{2} : capacity) - 1),
          cells(std::make_unique<Cell[]>(mask + 1)) {
        for (std::size_t i = 0; i <= mask; ++i) cells[i].sequence.store(i, std::memory_order_relaxed);
    }

    const std::size_t mask;
    std::unique_ptr<Cell[]> cells;
    alignas(64) std::atomic<std::size_t> enqueue_pos{0};
    alignas(64) std::size_t dequeue_pos = 0;  // the consumer's alone
    alignas(64) std::atomic<std::uint32_t> wake_seq{0};
    std::atomic<bool> consumer_sleeping{false};
    // Starts at 1 for the sender make_log_channel builds, whose constructor does not count itself;
    // only copies add to it.
    std::atomic<std::size_t> senders{1};
    std::atomic<bool> receiver_alive{true};

    OfferResult offer(LogLine&& line) {
        if (!receiver_alive.load(std::memory_order_acquire)) return OfferResult::closed;
        std::size_t pos = enqueue_pos.load(std::memory_order_relaxed);
        Cell* cell = nullptr;
        for (;;) {
            cell = &cells[pos & mask];
            std::size_t seq = cell->sequence.load(std::memory_order_acquire);
            auto diff = static_cast<std::intptr_t>(seq) - static_cast<std::intptr_t>(pos);
            if (diff == 0) {
                // A failed exchange puts the current position into `pos`, so the loop tries again
                // with that one.
                if (enqueue_pos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
            } else if (diff < 0) {
                // The cell still holds a line from the lap before: with 4 cells, position 4 finds
                // cell 0 at sequence 1 until the consumer sets it to 4.
                return OfferResult::full;
            } else {
                pos = enqueue_pos.load(std::memory_order_relaxed);
            }
        }
        cell->line = std::move(line);
        // Publishes the line. Until this store the claimed cell looks empty to the consumer, which
        // waits at it even if later cells are filled.
        cell->sequence.store(pos + 1, std::memory_order_release);
        // Pairs with the fence in the consumer: either it sees this line or we see it asleep.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        // The plain load spares the usual case a write to shared memory, and the exchange lets
        // only one of several senders make the system call.
        if (consumer_sleeping.load(std::memory_order_relaxed) &&
            consumer_sleeping.exchange(false, std::memory_order_acq_rel))
            wake();
        return OfferResult::accepted;
    }

    // For one consumer at a time, since dequeue_pos is not atomic.
    std::optional<LogLine> try_take() {
        Cell& cell = cells[dequeue_pos & mask];
        std::size_t seq = cell.sequence.load(std::memory_order_acquire);
        if (static_cast<std::intptr_t>(seq) - static_cast<std::intptr_t>(dequeue_pos + 1) < 0)
            return std::nullopt;
        LogLine line = std::move(cell.line);
        cell.sequence.store(dequeue_pos + mask + 1, std::memory_order_release);
        ++dequeue_pos;
        return line;
    }

    void wake() {
        // The number changes before the wake, so a consumer that read the old one but is not yet
        // asleep is turned back by the kernel's comparison with `seen`.
        wake_seq.fetch_add(1, std::memory_order_release);
        ::syscall(SYS_futex, &wake_seq, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }

    // May return early for a changed number or a signal, so the caller has to look at the ring
    // again. The timeout is relative.
    void sleep(std::uint32_t seen, std::chrono::nanoseconds timeout) {
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(timeout);
        timespec ts{static_cast<time_t>(secs.count()), static_cast<long>((timeout - secs).count())};
        ::syscall(SYS_futex, &wake_seq, FUTEX_WAIT_PRIVATE, seen, &ts, nullptr, 0);
    }
};

}  // namespace detail

LogSender::LogSender(std::shared_ptr<detail::LogChannelState> state) : state_(std::move(state)) {}

LogSender::LogSender(const LogSender& other) : state_(other.state_) {
    state_->senders.fetch_add(1, std::memory_order_relaxed);
}

LogSender::~LogSender() {
    // The last sender wakes the receiver without asking whether it sleeps, so that it notices the
    // close before its deadline.
    if (state_->senders.fetch_sub(1, std::memory_order_seq_cst) == 1) state_->wake();
}

OfferResult LogSender::offer(LogLine line) const { return state_->offer(std::move(line)); }

LogReceiver::LogReceiver(std::shared_ptr<detail::LogChannelState> state) : state_(std::move(state)) {}

LogReceiver::~LogReceiver() {
    // A receiver that was moved from holds no state and must not close the channel.
    if (state_) state_->receiver_alive.store(false, std::memory_order_release);
}

LogReceived LogReceiver::try_receive() {
    if (auto line = state_->try_take()) return std::move(*line);
    if (state_->senders.load(std::memory_order_seq_cst) == 0) {
        // A last line may have landed just before the last sender went.
        if (auto line = state_->try_take()) return std::move(*line);
        return LogClosed{};
    }
    return LogTimeout{};
}

LogReceived LogReceiver::receive_until(std::chrono::steady_clock::time_point deadline) {
    auto& s = *state_;
    for (;;) {
        LogReceived got = try_receive();
        if (!std::holds_alternative<LogTimeout>(got)) return got;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return got;
        // Read before the flag is set and the ring looked at again: a wake that comes after this
        // point changes the number, and the sleep ends at once.
        std::uint32_t seen = s.wake_seq.load(std::memory_order_acquire);
        s.consumer_sleeping.store(true, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        // A line offered before the flag was up brought no wake, so without this second look it
        // could lie there until the deadline.
        got = try_receive();
        if (!std::holds_alternative<LogTimeout>(got)) {
            s.consumer_sleeping.store(false, std::memory_order_relaxed);
            return got;
        }
        s.sleep(seen, deadline - now);
        s.consumer_sleeping.store(false, std::memory_order_relaxed);
    }
}

LogChannelPair make_log_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::LogChannelState>(capacity);
    return LogChannelPair{LogSender(state), LogReceiver(state)};
}

}  // namespace tarnwick::app
