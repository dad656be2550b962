// How the threads area tells the windows about a change: through a sink that tests can replace, and
// with a failed emission logged, never answered.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "core/events.h"
namespace tarnwick::threads {

// Sends an event to every window; the text of the failure when it could not be sent.
using EmitEvent = app::events::EmitEvent;

// The application's events.
EmitEvent app_events();

// Emits the payload (JSON text); a failure is logged "[ipc] <name> could not be emitted: <cause>".
void announce(const EmitEvent& emit, std::string_view name, const std::string& payload);

}  // namespace tarnwick::threads
