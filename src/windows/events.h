// The event sender of the window code: the application's events.
#pragma once

#include "core/events.h"

namespace tarnwick::windows {

app::events::EmitEvent app_events();

}  // namespace tarnwick::windows
