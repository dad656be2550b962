#include "core/clock.h"

#include <atomic>

namespace tarnwick::app {

namespace {

// Set once and never freed: readers on any thread may hold on to it.
std::atomic<const std::string*> start_stamp{nullptr};

}  // namespace

bool record_start_time(std::string stamp) {
    auto* candidate = new std::string(std::move(stamp));
    const std::string* expected = nullptr;
    if (start_stamp.compare_exchange_strong(expected, candidate, std::memory_order_acq_rel)) return true;
    delete candidate;
    return false;
}

std::optional<std::string> start_time() {
    const std::string* stamp = start_stamp.load(std::memory_order_acquire);
    if (stamp == nullptr) return std::nullopt;
    return *stamp;
}

}  // namespace tarnwick::app
