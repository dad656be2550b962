/*
 * Sends JSON messages to a page through events::send_channel, numbered from 0, and closes with one
 * final message. The public methods forward to a shared State, which holds the numbering and the
 * ended flag under its mutex. Dropping the last reference to that State ends the channel; a
 * Channel without one accepts messages and does nothing.
 */
#include "core/channel.h"

#include <mutex>

#include "core/events.h"

namespace tarnwick::app {

struct Channel::State {
    std::string label;
    std::uint64_t id = 0;
    std::mutex mutex;  // keeps the messages of every copy in one order
    std::uint64_t next_index = 0;
    bool ended = false;

    // Numbered in the order sent; the page delivers by number and ends after `next_index` messages.
    Status send(std::string_view message_json) {
        // Held across the send as well, so messages leave in the order of their numbers.
        std::lock_guard lock(mutex);
        if (ended) return std::unexpected("the channel " + std::to_string(id) + " has ended");
        return events::send_channel(label, id, next_index++, message_json, false);
    }

    void end() {
        std::lock_guard lock(mutex);
        if (ended) return;
        ended = true;
        // After messages 0, 1 and 2 the closing one carries 3, the count the page has to reach.
        ignore_failure(events::send_channel(label, id, next_index, "null", true),
                       "a page that has gone takes no closing message");
    }

    ~State() { end(); }
};

Channel::Channel(std::string label, std::uint64_t id) : state_(std::make_shared<State>()) {
    state_->label = std::move(label);
    state_->id = id;
}

Status Channel::send(const nlohmann::json& message) {
    if (!state_) return {};
    return state_->send(to_wire(message));
}

Status Channel::send(const nlohmann::ordered_json& message) {
    if (!state_) return {};
    return state_->send(to_wire(message));
}

Status Channel::send_json(std::string_view message_json) {
    if (!state_) return {};
    return state_->send(message_json);
}

// Waits by label without taking the mutex, so other senders are not held up.
bool Channel::wait_for_room(std::chrono::steady_clock::time_point deadline) const {
    if (!state_) return true;
    return events::wait_for_room(state_->label, deadline);
}

void Channel::end() {
    if (state_) state_->end();
}

std::uint64_t Channel::id() const { return state_ ? state_->id : 0; }

const std::string& Channel::label() const {
    // Static, so the returned reference stays valid without a State.
    static const std::string none;
    return state_ ? state_->label : none;
}

}  // namespace tarnwick::app
