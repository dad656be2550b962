// Events from the back end to the pages. A failed emission is logged, never fatal.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/shell.h"

namespace tarnwick::app::events {

// An event sender handed to a subsystem, so a test can record what it sends; answers the failure
// text when the event could not be sent.
using EmitEvent =
    std::function<std::expected<void, std::string>(std::string_view name, std::string_view payload)>;

// The shell the events go through, for the life of the event loop; nullptr takes it away again and
// waits for emissions in flight. Emissions without a shell fail.
void install_shell(shell::Shell* shell);

// To every window; the payload is written as compact JSON (null when left out).
void emit(std::string_view name, const nlohmann::json& payload = nullptr);
void emit(std::string_view name, const nlohmann::ordered_json& payload);
// To the window with that label.
void emit_to(std::string_view label, std::string_view name, const nlohmann::json& payload = nullptr);
void emit_to(std::string_view label, std::string_view name, const nlohmann::ordered_json& payload);

// The same, answering the failure for a caller that logs its own line.
shell::Status try_emit(std::string_view name, std::string_view payload_json);
shell::Status try_emit_to(std::string_view label, std::string_view name, std::string_view payload_json);

// Message `index` of a channel (or its end mark, whose index counts the messages) to the window that
// opened the channel.
shell::Status send_channel(std::string_view label, std::uint64_t channel, std::uint64_t index,
                           std::string_view message_json, bool end);

}  // namespace tarnwick::app::events
