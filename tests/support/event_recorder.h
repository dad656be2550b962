// Records the events a subsystem sends through the sender it is handed.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/events.h"

namespace tarnwick::testing {

struct SentEvent {
    std::string name;
    std::string payload;
};

class EventRecorder {
public:
    app::events::EmitEvent recorder() {
        return [this](std::string_view name, std::string_view payload) -> std::expected<void, std::string> {
            std::lock_guard guard(lock_);
            events_.push_back({std::string(name), std::string(payload)});
            return {};
        };
    }
    std::vector<SentEvent> events() {
        std::lock_guard guard(lock_);
        return events_;
    }

private:
    std::mutex lock_;
    std::vector<SentEvent> events_;
};

}  // namespace tarnwick::testing
