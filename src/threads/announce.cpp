#include "threads/announce.h"

#include <exception>

#include "core/error_log.h"
#include "core/events.h"

namespace tarnwick::threads {

EmitEvent app_events() {
    return
        [](std::string_view name, std::string_view payload) { return app::events::try_emit(name, payload); };
}

void announce(const EmitEvent& emit, std::string_view name, const std::string& payload) {
    std::expected<void, std::string> sent = std::unexpected(std::string("no event sink"));
    if (emit) {
        try {
            sent = emit(name, payload);
        } catch (const std::exception& e) {
            sent = std::unexpected(std::string(e.what()));
        }
    }
    if (!sent) app::log_error("[ipc] " + std::string(name) + " could not be emitted: " + sent.error());
}

}  // namespace tarnwick::threads
