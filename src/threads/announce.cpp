/*
 * Builds the JSON payloads of thread events and passes event text to the sink; a failed emission
 * ends in the log.
 */
#include "threads/announce.h"
#include "core/expected.h"

#include <exception>

#include "core/error_log.h"

namespace tarnwick::threads {

nlohmann::ordered_json to_json(const ThreadIdList& list) { return {{"threadIds", list.thread_ids}}; }

nlohmann::ordered_json to_json(const ThreadDeleteResult& result) {
    return {{"id", result.id}, {"ok", result.ok}, {"leftBehind", result.left_behind}};
}

void announce(const EmitEvent& emit, std::string_view name, const std::string& payload) {
    // An empty sink, a thrown std::exception and a returned failure all become one error text, so
    // a single log line covers them.
    const auto sent = [&]() -> Expected<void, std::string> {
        if (!emit) return std::unexpected(std::string("no event sink"));
        try {
            return emit(name, payload);
        } catch (const std::exception& e) {
            return std::unexpected(std::string(e.what()));
        }
    }();
    if (!sent) app::log_error("[ipc] " + std::string(name) + " could not be emitted: " + sent.error());
}

}  // namespace tarnwick::threads
