#include "core/events.h"

#include <memory>
#include <mutex>
#include <vector>

#include "core/event_listeners.h"

#include <shared_mutex>
#include <string>

#include "core/error_log.h"

namespace tarnwick::app::events {

namespace {

std::shared_mutex shell_mutex;
EventSink* current_shell = nullptr;

const std::string kNoShell = "no window shell is running";

template <class Send>
Status with_shell(Send send) {
    std::shared_lock lock(shell_mutex);
    if (current_shell == nullptr) return std::unexpected(kNoShell);
    return send(*current_shell);
}

struct Listening {
    std::uint64_t id;
    std::string name;
    std::shared_ptr<Listener> listener;
};
std::mutex listeners_mutex;
std::vector<Listening> listeners;
std::uint64_t next_listener = 1;

void tell_listeners(std::string_view name, std::string_view payload) {
    std::vector<std::shared_ptr<Listener>> called;
    {
        std::lock_guard lock(listeners_mutex);
        for (const auto& listening : listeners)
            if (listening.name == name) called.push_back(listening.listener);
    }
    for (const auto& listener : called) (*listener)(payload);
}

void log_failure(std::string_view name, const Status& status) {
    if (status) return;
    log_error("[events] " + std::string(name) + " could not be emitted: " + status.error());
}

}  // namespace

EmitEvent app_events() {
    return [](std::string_view name, std::string_view payload) { return try_emit(name, payload); };
}

void install_shell(EventSink* shell) {
    std::unique_lock lock(shell_mutex);
    current_shell = shell;
}

Status try_emit(std::string_view name, std::string_view payload_json) {
    tell_listeners(name, payload_json);
    return with_shell([&](EventSink& s) { return s.emit(name, payload_json); });
}

Status try_emit_to(std::string_view label, std::string_view name, std::string_view payload_json) {
    tell_listeners(name, payload_json);
    return with_shell([&](EventSink& s) { return s.emit_to(label, name, payload_json); });
}

std::uint64_t listen(std::string name, Listener listener) {
    std::lock_guard lock(listeners_mutex);
    const std::uint64_t id = next_listener++;
    listeners.push_back({id, std::move(name), std::make_shared<Listener>(std::move(listener))});
    return id;
}

void unlisten(std::uint64_t id) {
    std::lock_guard lock(listeners_mutex);
    std::erase_if(listeners, [&](const Listening& listening) { return listening.id == id; });
}

Status send_channel(std::string_view label, std::uint64_t channel, std::uint64_t index,
                    std::string_view message_json, bool end) {
    return with_shell([&](EventSink& s) { return s.send_channel(label, channel, index, message_json, end); });
}

bool wait_for_room(std::string_view label, std::chrono::steady_clock::time_point deadline) {
    std::shared_lock lock(shell_mutex);
    if (current_shell == nullptr) return true;
    return current_shell->wait_for_room(label, deadline);
}

void emit(std::string_view name, const nlohmann::json& payload) {
    log_failure(name, try_emit(name, to_wire(payload)));
}

void emit(std::string_view name, const nlohmann::ordered_json& payload) {
    log_failure(name, try_emit(name, to_wire(payload)));
}

void emit_to(std::string_view label, std::string_view name, const nlohmann::json& payload) {
    log_failure(name, try_emit_to(label, name, to_wire(payload)));
}

void emit_to(std::string_view label, std::string_view name, const nlohmann::ordered_json& payload) {
    log_failure(name, try_emit_to(label, name, to_wire(payload)));
}

}  // namespace tarnwick::app::events
