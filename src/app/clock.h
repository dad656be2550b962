// UTC time stamps and the process start time.
#pragma once

#include <optional>
#include <string>

namespace tarnwick::app {

// The current UTC time with whole seconds, e.g. "2026-03-01T09:05:07Z"; a clock before 1970 gives
// the epoch.
std::string current_utc_stamp();
// The same for a count of seconds since 1970-01-01 UTC.
std::string utc_stamp_of(long long seconds_since_epoch);

// Sets the process start time once; answers whether this call set it.
bool record_start_time(std::string stamp);
// The recorded start time; nothing before it is recorded.
std::optional<std::string> start_time();

}  // namespace tarnwick::app
