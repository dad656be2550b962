/*
 * Hands out the application's event sender as a callable that forwards to try_emit.
 */
#include "windows/events.h"

namespace tarnwick::windows {

app::events::EmitEvent app_events() {
    return
        [](std::string_view name, std::string_view payload) { return app::events::try_emit(name, payload); };
}

}  // namespace tarnwick::windows
