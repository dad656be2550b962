// A channel the page opened for one call: the command streams JSON messages through it, in order, and
// the page learns its end from the end mark.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/wire.h"

namespace tarnwick::app {

class Channel {
public:
    // A channel that goes nowhere (for a command called without one).
    Channel() = default;
    Channel(std::string label, std::uint64_t id);

    // Copies share one channel; the end mark goes when end() is called or the last copy goes.
    Status send(const nlohmann::json& message);
    Status send(const nlohmann::ordered_json& message);
    // A message that is JSON text already (a writer of our own made it; it is sent as it stands).
    Status send_json(std::string_view message_json);
    // Waits until the window's event streams have room, or the deadline (EventSink::wait_for_room):
    // a sender of a flood calls it between messages, so a page that is behind holds it back.
    bool wait_for_room(std::chrono::steady_clock::time_point deadline) const;
    void end();

    std::uint64_t id() const;
    const std::string& label() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tarnwick::app
