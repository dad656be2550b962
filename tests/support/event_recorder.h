// Records the events a subsystem sends through the sender it is handed.
#pragma once

#include <cstddef>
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
    // The events after the first `from`: a reader that polls a flood takes only what is new.
    std::vector<SentEvent> events_since(std::size_t from) {
        std::lock_guard guard(lock_);
        if (from >= events_.size()) return {};
        return {events_.begin() + static_cast<std::ptrdiff_t>(from), events_.end()};
    }

private:
    std::mutex lock_;
    std::vector<SentEvent> events_;
};

}  // namespace tarnwick::testing
