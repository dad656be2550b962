/*
 * Passes events and channel messages on to the one installed shell. Sends hold the mutex shared
 * while the shell works, so they can run side by side, and install_shell takes it exclusively. The
 * try_ functions and send_channel hand the failure back, while emit and emit_to turn it into a log
 * line.
 */
#include "core/events.h"

#include <shared_mutex>
#include <string>

#include "core/error_log.h"

namespace tarnwick::app::events {

namespace {

std::shared_mutex shell_mutex;
// Borrowed, not owned: it must be taken away with install_shell(nullptr) before the shell is
// destroyed.
EventSink* current_shell = nullptr;

const std::string kNoShell = "no window shell is running";

// The lock covers the call itself, not just the pointer check, so the shell cannot go away
// mid-send. A send must not call install_shell, which would wait for the lock its own thread
// holds.
template <class Send>
Status with_shell(Send send) {
    std::shared_lock lock(shell_mutex);
    if (current_shell == nullptr) return std::unexpected(kNoShell);
    return send(*current_shell);
}

// Runs after with_shell has returned, so the shell lock is no longer held while logging.
void log_failure(std::string_view name, const Status& status) {
    if (status) return;
    log_error("[events] " + std::string(name) + " could not be emitted: " + status.error());
}

}  // namespace

EmitEvent app_events() {
    // Looks the shell up at each call, so the sender may be handed out before one is installed.
    return [](std::string_view name, std::string_view payload) { return try_emit(name, payload); };
}

void install_shell(EventSink* shell) {
    std::unique_lock lock(shell_mutex);
    current_shell = shell;
}

Status try_emit(std::string_view name, std::string_view payload_json) {
    return with_shell([&](EventSink& s) { return s.emit(name, payload_json); });
}

Status try_emit_to(std::string_view label, std::string_view name, std::string_view payload_json) {
    return with_shell([&](EventSink& s) { return s.emit_to(label, name, payload_json); });
}

Status send_channel(std::string_view label, std::uint64_t channel, std::uint64_t index,
                    std::string_view message_json, bool end) {
    return with_shell([&](EventSink& s) { return s.send_channel(label, channel, index, message_json, end); });
}

bool wait_for_room(std::string_view label, std::chrono::steady_clock::time_point deadline) {
    std::shared_lock lock(shell_mutex);
    // Without a shell nobody is held back; the send that follows reports the failure.
    if (current_shell == nullptr) return true;
    // The shared lock is kept for the whole wait, so install_shell may be held up until the
    // deadline.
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
