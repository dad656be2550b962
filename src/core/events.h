// Events from the back end to the pages. A failed emission is logged, never fatal.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/expected.h"
#include "core/wire.h"

namespace tarnwick::app::events {

// What carries events and channel messages to the pages: the window shell implements it.
class EventSink {
public:
    virtual ~EventSink() = default;
    // Events to every window or to one; the payload is JSON text.
    virtual Status emit(std::string_view event, std::string_view payload_json) = 0;
    virtual Status emit_to(std::string_view label, std::string_view event, std::string_view payload_json) = 0;
    // Message `index` (0, 1, 2... per channel) of a channel the page opened; with `end` it is the end
    // mark instead, whose index is the number of messages sent.
    virtual Status send_channel(std::string_view label, std::uint64_t channel, std::uint64_t index,
                                std::string_view message_json, bool end) = 0;
    // Waits until every event stream of the window has room for more (a stream that is behind holds
    // its sender back), or until the deadline; whether there is room. A window without a stream has
    // room: what is sent to it is dropped.
    virtual bool wait_for_room(std::string_view /*label*/,
                               std::chrono::steady_clock::time_point /*deadline*/) {
        return true;
    }
};

// An event sender handed to a subsystem, so a test can record what it sends; answers the failure
// text when the event could not be sent.
using EmitEvent = std::function<Expected<void, std::string>(std::string_view name, std::string_view payload)>;

// The sender that goes through the installed shell (try_emit): what the areas announce with.
EmitEvent app_events();

// The shell the events go through, for the life of the event loop; nullptr takes it away again and
// waits for emissions in flight. Emissions without a shell fail.
void install_shell(EventSink* shell);

// To every window; the payload is written as compact JSON (null when left out).
void emit(std::string_view name, const nlohmann::json& payload = nullptr);
void emit(std::string_view name, const nlohmann::ordered_json& payload);
// To the window with that label.
void emit_to(std::string_view label, std::string_view name, const nlohmann::json& payload = nullptr);
void emit_to(std::string_view label, std::string_view name, const nlohmann::ordered_json& payload);

// The same, answering the failure for a caller that logs its own line.
Status try_emit(std::string_view name, std::string_view payload_json);
Status try_emit_to(std::string_view label, std::string_view name, std::string_view payload_json);

// Message `index` of a channel (or its end mark, whose index counts the messages) to the window that
// opened the channel.
Status send_channel(std::string_view label, std::uint64_t channel, std::uint64_t index,
                    std::string_view message_json, bool end);
// EventSink::wait_for_room of the installed shell; true without a shell.
bool wait_for_room(std::string_view label, std::chrono::steady_clock::time_point deadline);

}  // namespace tarnwick::app::events
