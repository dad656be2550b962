/*
 * Keeps the process-wide observers in one slot and hands them usage events. A publisher reads the
 * atomic flag first, and only when it is up takes the lock to reach the observers. Changes to the
 * slot happen under the exclusive lock.
 */
#include "core/workbench_usage.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "core/error_log.h"

namespace tarnwick::app::usage {

namespace {

std::atomic<bool> g_listening{false};

struct Slot {
    std::shared_mutex mutex;
    std::weak_ptr<UsageObservers> held;
    // Used for comparison only: it still matches while the observers are being destroyed, when
    // `held` can no longer be locked.
    const UsageObservers* identity = nullptr;
};

Slot& slot() {
    static Slot s;
    return s;
}

}  // namespace

void register_process_hub(const std::shared_ptr<UsageObservers>& observers) {
    auto& s = slot();
    std::unique_lock lock(s.mutex);
    s.held = observers;
    s.identity = observers.get();
    // usage_listening() runs under the exclusive lock, so it must not call back into functions
    // that lock the slot.
    g_listening.store(observers && observers->usage_listening(), std::memory_order_release);
}

void unregister_process_hub(const UsageObservers* observers) {
    auto& s = slot();
    std::unique_lock lock(s.mutex);
    // A late call from observers already replaced must not empty their successor's slot.
    if (s.identity != observers) return;
    s.held.reset();
    s.identity = nullptr;
    g_listening.store(false, std::memory_order_release);
}

void process_hub_listening_changed(const UsageObservers* observers, bool listening) {
    auto& s = slot();
    std::shared_lock lock(s.mutex);
    if (s.identity == observers) g_listening.store(listening, std::memory_order_release);
}

bool process_usage_listening() { return g_listening.load(std::memory_order_acquire); }

void publish_process_usage(const WorkbenchUsage& usage) {
    if (!process_usage_listening()) return;
    std::shared_ptr<UsageObservers> observers;
    {
        std::shared_lock lock(slot().mutex);
        // The strong reference keeps the observers alive through the publish, which runs after the
        // lock is released.
        observers = slot().held.lock();
    }
    if (!observers) return;
    try {
        observers->publish_workbench_usage(usage);
    } catch (const std::exception& e) {
        log_error(std::string("[observe] a workbench usage event was not published: ") + e.what());
    }
}

}  // namespace tarnwick::app::usage
