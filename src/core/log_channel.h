// The channel that carries finished log lines from any thread to the one log writer. Offering
// never waits: a full channel refuses the line at once, so no producer ever stalls on a disk.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tarnwick::app {

// A local calendar date; it names the day file a line goes to.
struct LogDate {
    std::int64_t year = 0;
    std::uint32_t month = 0;
    std::uint32_t day = 0;
    friend bool operator==(const LogDate&, const LogDate&) = default;
};

// One message to the writer. Without text it is a checkpoint: the writer opens today's file and
// reports the records refused since the last report.
struct LogLine {
    std::optional<std::string> text;
    LogDate date;
    bool force = false;  // written even after the day file reached its size cap
};

inline constexpr std::size_t kLogChannelCapacity = 4096;

enum class OfferResult { accepted, full, closed };

namespace detail {
struct LogChannelState;
}

// A sending end. Copies share the channel; the receiver sees the channel closed once the last
// copy is gone.
class LogSender {
public:
    LogSender(const LogSender& other);
    LogSender& operator=(const LogSender&) = delete;
    ~LogSender();
    // Never waits: full refuses at once, closed when the receiver has gone.
    OfferResult offer(LogLine line) const;

private:
    friend struct LogChannelPair make_log_channel(std::size_t capacity);
    explicit LogSender(std::shared_ptr<detail::LogChannelState> state);
    std::shared_ptr<detail::LogChannelState> state_;
};

struct LogTimeout {};
struct LogClosed {};
using LogReceived = std::variant<LogLine, LogTimeout, LogClosed>;

// The one receiving end.
class LogReceiver {
public:
    LogReceiver(LogReceiver&&) = default;
    LogReceiver& operator=(LogReceiver&&) = default;
    ~LogReceiver();
    // The next message in offer order; waits at most until the deadline (steady clock). Closed once
    // the channel is empty and every sender is gone.
    LogReceived receive_until(std::chrono::steady_clock::time_point deadline);
    // Without waiting.
    LogReceived try_receive();

private:
    friend struct LogChannelPair make_log_channel(std::size_t capacity);
    explicit LogReceiver(std::shared_ptr<detail::LogChannelState> state);
    std::shared_ptr<detail::LogChannelState> state_;
};

struct LogChannelPair {
    LogSender sender;
    LogReceiver receiver;
};

// A bounded multi-producer, single-consumer channel. The capacity is rounded up to a power of two.
LogChannelPair make_log_channel(std::size_t capacity = kLogChannelCapacity);

}  // namespace tarnwick::app
