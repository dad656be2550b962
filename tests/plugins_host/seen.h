// What the host-function suites record of a plugin's events and log lines, from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "plugins/runtime.h"

namespace tarnwick::plugins::host_support {

struct Seen {
    std::mutex mutex;
    std::vector<std::string> events;  // "<window or *> <event JSON>"
    std::vector<std::string> log;

    PluginUiSink sink() {
        return [this](const std::optional<std::string>& window, const PluginUiEventJson& event) {
            std::lock_guard lock(mutex);
            events.push_back(window.value_or("*") + " " + (event ? event->dump() : event.error().message()));
        };
    }
    std::function<void(std::string_view)> logger() {
        return [this](std::string_view line) {
            std::lock_guard lock(mutex);
            log.emplace_back(line);
        };
    }
    std::vector<std::string> take_events() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
};

}  // namespace tarnwick::plugins::host_support
