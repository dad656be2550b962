/*
 * Updates the AuthThrottle its caller owns, with times the caller passes in, in seconds.
 */
#include "mobile/throttle.h"

namespace tarnwick::mobile {

namespace {

// A clock set back gives an age of 0 instead of an unsigned wrap to a huge one.
std::uint64_t since(std::uint64_t earlier, std::uint64_t now) { return now > earlier ? now - earlier : 0; }

}  // namespace

void record_failure(AuthThrottle& throttle, std::uint64_t now) {
    while (!throttle.failures.empty() && since(throttle.failures.front(), now) >= kFailureWindowSecs)
        throttle.failures.pop_front();
    throttle.failures.push_back(now);
    // Tested after the push: the tenth failure makes 10 > 9, and at 100 it locks until 160.
    if (throttle.failures.size() > kFailuresBeforeLock) {
        throttle.locked_until = now + kLockSecs;
        throttle.failures.clear();
    }
}

bool should_touch(AuthThrottle& throttle, std::string_view device_id, std::uint64_t now) {
    auto it = throttle.last_touch.find(device_id);
    if (it != throttle.last_touch.end() && since(it->second, now) < kTouchEverySecs) return false;
    throttle.last_touch.insert_or_assign(std::string(device_id), now);
    return true;
}

}  // namespace tarnwick::mobile
