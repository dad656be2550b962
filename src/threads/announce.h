// How the threads area tells the windows about a change: through a sink that tests can replace, and
// with a failed emission logged, never answered.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/events.h"

namespace tarnwick::threads {

// Sends an event to every window; the text of the failure when it could not be sent.
using EmitEvent = app::events::EmitEvent;

// The threads area's events and their payloads.
inline constexpr std::string_view kCatalogChanged = "catalog_changed";
inline constexpr std::string_view kThreadDeleteFinished = "thread_delete_finished";

struct ThreadIdList {  // catalog_changed
    std::vector<std::string> thread_ids;
};

struct ThreadDeleteResult {  // thread_delete_finished
    std::string id;
    bool ok = false;
    std::vector<std::string> left_behind;
};

nlohmann::ordered_json to_json(const ThreadIdList& list);
nlohmann::ordered_json to_json(const ThreadDeleteResult& result);

// Emits the payload (JSON text); a failure is logged "[ipc] <name> could not be emitted: <cause>".
void announce(const EmitEvent& emit, std::string_view name, const std::string& payload);

}  // namespace tarnwick::threads
