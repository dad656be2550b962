// The records of failed authentication and of device use, in memory only: ten failures within 60 s
// (pairing and credential checks together) lock every failing request out for 60 s, and a device's
// `lastUsedAt` is written at most once a minute.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

namespace tarnwick::mobile {

inline constexpr std::uint64_t kFailureWindowSecs = 60;
inline constexpr std::size_t kFailuresBeforeLock = 9;  // the tenth starts a lock-out
inline constexpr std::uint64_t kLockSecs = 60;
inline constexpr std::uint64_t kTouchEverySecs = 60;

struct AuthThrottle {
    std::deque<std::uint64_t> failures;  // oldest first
    std::uint64_t locked_until = 0;
    std::map<std::string, std::uint64_t, std::less<>> last_touch;
};

// Counts one failure at `now`; the tenth within the window locks for kLockSecs and starts afresh.
void record_failure(AuthThrottle& throttle, std::uint64_t now);
// Whether `lastUsedAt` is due for the device now; when it is, notes `now` for it.
bool should_touch(AuthThrottle& throttle, std::string_view device_id, std::uint64_t now);

}  // namespace tarnwick::mobile
