// The phone event hub: six of the workbench's events (and the end of a revoked device's streams)
// broadcast to every open phone stream. A stream that falls more than 256 messages behind loses its
// place and ends; senders never wait.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::mobile {

inline constexpr std::size_t kHubSlots = 256;
inline constexpr std::chrono::milliseconds kDefaultKeepAlive = std::chrono::seconds(25);

inline constexpr std::array<std::string_view, 6> kPhoneEvents = {
    "tasks_changed", "catalog_changed",   "governance_changed",
    "run_exit",      "questions_changed", "mobile_access_changed"};

struct PhoneEvent {
    enum class Kind { forwarded, revoked };
    Kind kind = Kind::forwarded;
    std::string name;       // forwarded: one of kPhoneEvents
    std::string payload;    // forwarded: the JSON text the emitter produced, unchanged
    std::string device_id;  // revoked
};

class EventHub {
    struct Shared {
        std::mutex lock;
        std::condition_variable ready;
        std::deque<PhoneEvent> window;  // the last kHubSlots messages
        std::uint64_t first_seq = 0;    // the sequence number of window.front()
        std::size_t subscribers = 0;
        bool closed = false;
        std::chrono::milliseconds keep_alive = kDefaultKeepAlive;
    };

public:
    // What a wait for the next message found.
    struct Next {
        enum class Kind { message, timeout, lagged, closed };
        Kind kind = Kind::timeout;
        PhoneEvent event;
    };

    class Subscription {
    public:
        explicit Subscription(std::shared_ptr<Shared> shared);
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&&) = delete;
        ~Subscription();
        // Waits at most `wait` for a message sent after the subscription and not yet read.
        Next next(std::chrono::milliseconds wait);

    private:
        std::shared_ptr<Shared> shared_;
        std::uint64_t cursor_ = 0;
    };

    EventHub() : shared_(std::make_shared<Shared>()) {}
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;
    // Takes the relay's listeners away and closes the hub.
    ~EventHub();

    // Dropped when nobody is subscribed; else the oldest of a full window makes room.
    void send(PhoneEvent event) const;
    Subscription subscribe() const;
    void close() const;
    bool closed() const;

    std::chrono::milliseconds keep_alive() const;
    void set_keep_alive(std::chrono::milliseconds interval) const;

    // Registers one listener per relayed event, in kPhoneEvents order; a second call does nothing.
    void forward_app_events();

private:
    static void push(Shared& shared, PhoneEvent event);

    std::shared_ptr<Shared> shared_;
    std::mutex relay_lock_;
    std::vector<std::uint64_t> listeners_;
};

void forward_event(const EventHub& hub, std::string_view name, std::string_view payload);
void announce_revoked(const EventHub& hub, std::string_view device_id);

// Server-sent event framing: "event: <name>", one "data: " line per line of the payload, a blank line.
std::string sse_event(std::string_view name, std::string_view payload);
inline constexpr std::string_view kSsePing = ": ping\n\n";

}  // namespace tarnwick::mobile
