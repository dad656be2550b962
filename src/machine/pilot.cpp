/*
 * Keeps one process-wide set of the window labels whose pilot is active and, still holding its
 * mutex, passes on whether the set has entries, so the vigil hears of changes in the order they
 * happened.
 */
#include "machine/pilot.h"

#include <mutex>
#include <set>
#include <string>

#include "machine/keep_awake.h"

namespace tarnwick::machine {

namespace {

struct Pilots {
    // Taken before the vigil's own lock.
    std::mutex mutex;
    std::set<std::string, std::less<>> labels;
};

Pilots& pilots() {
    static Pilots state;
    return state;
}

}  // namespace

void set_window_pilot(std::string_view label, bool active) {
    auto& state = pilots();
    std::lock_guard lock(state.mutex);
    if (active)
        state.labels.emplace(label);
    else if (auto it = state.labels.find(label); it != state.labels.end())
        state.labels.erase(it);
    // With two labels active, switching one off still passes true.
    set_pilot_active(!state.labels.empty());
}

void forget_window_pilot(std::string_view label) {
    auto& state = pilots();
    std::lock_guard lock(state.mutex);
    auto it = state.labels.find(label);
    // An unknown label changes nothing, so the vigil is not called.
    if (it == state.labels.end()) return;
    state.labels.erase(it);
    set_pilot_active(!state.labels.empty());
}

std::size_t active_window_pilots() {
    auto& state = pilots();
    std::lock_guard lock(state.mutex);
    return state.labels.size();
}

}  // namespace tarnwick::machine
