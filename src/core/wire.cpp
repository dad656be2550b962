/*
 * Writes JSON as single-line text and runs cancellation hooks, with one mutex guarding both the
 * flag and the hook list.
 */
#include "core/wire.h"

namespace tarnwick::app {

std::string to_wire(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string to_wire(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool Cancellation::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void Cancellation::on_cancel(std::function<void()> hook) {
    {
        std::lock_guard lock(mutex_);
        // Flag and list are checked under one lock, so a hook is either queued before cancel()
        // takes the list or runs below.
        if (!cancelled_) {
            hooks_.push_back(std::move(hook));
            return;
        }
    }
    hook();
}

void Cancellation::cancel() {
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        hooks.swap(hooks_);
    }
    // The lock is released by now, so a hook may itself call cancelled() or on_cancel().
    for (auto& hook : hooks) hook();
}

}  // namespace tarnwick::app
