// The relay that feeds paired phones' event stream: six of the workbench's events, passed on with
// their names and payloads into the phone event broadcast. No other event reaches a phone this way.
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

namespace tarnwick::projects {

struct PhoneEvent {
    std::string name;
    std::string payload;  // the JSON text the emitter produced
};

// A broadcast: every subscriber gets every message sent while it is subscribed. Its senders are
// counted; when the last one goes the broadcast is closed and waiting subscribers wake.
class PhoneBroadcast {
    struct Queue {
        std::deque<PhoneEvent> messages;
    };
    struct State {
        std::mutex lock;
        std::condition_variable ready;
        std::vector<std::weak_ptr<Queue>> subscribers;
        std::size_t senders = 0;
        bool closed = false;
    };

public:
    class Sender {
    public:
        explicit Sender(std::shared_ptr<State> state);
        Sender(Sender&& other) noexcept = default;
        Sender& operator=(Sender&&) = delete;
        ~Sender();
        // False, and the message dropped, when no subscriber is there.
        bool send(PhoneEvent event) const;

    private:
        std::shared_ptr<State> state_;
    };

    class Subscription {
    public:
        Subscription(std::shared_ptr<State> state, std::shared_ptr<Queue> queue);
        // The next message, or none when the wait ran out or the broadcast closed with nothing left.
        std::optional<PhoneEvent> next(std::chrono::milliseconds wait);

    private:
        std::shared_ptr<State> state_;
        std::shared_ptr<Queue> queue_;
    };

    PhoneBroadcast() : state_(std::make_shared<State>()) {}
    Sender sender() const;
    Subscription subscribe() const;
    bool closed() const;

private:
    std::shared_ptr<State> state_;
};

inline constexpr std::array<std::string_view, 6> kPhoneEvents = {
    "tasks_changed", "catalog_changed",   "governance_changed",
    "run_exit",      "questions_changed", "mobile_access_changed"};

// Registers one listener per relayed event, in that order, each holding its own sender. Answers the
// listener ids (the relay lives as long as they stay registered).
std::vector<std::uint64_t> relay_phone_events(const PhoneBroadcast& broadcast);

// The phone broadcast with its relay, as the shared state holds them until mobile access owns the
// broadcast: started once by the start-up hook, taken down with the state.
class PhoneRelay {
public:
    PhoneRelay() = default;
    PhoneRelay(const PhoneRelay&) = delete;
    PhoneRelay& operator=(const PhoneRelay&) = delete;
    ~PhoneRelay();
    // Registers the listeners; a second call does nothing.
    void start();
    const PhoneBroadcast& broadcast() const { return broadcast_; }

private:
    PhoneBroadcast broadcast_;
    std::mutex lock_;
    std::vector<std::uint64_t> listeners_;
};

}  // namespace tarnwick::projects
