// The local time stamps the diagnostics log's lines carry, and the day they fall on.
#pragma once

#include <cstdint>
#include <string>

#include "core/log_channel.h"

namespace tarnwick::diagnostics {

using app::LogDate;

// A local wall-clock reading, down to the millisecond.
struct LocalTime {
    LogDate date;
    std::uint32_t hour = 0, minute = 0, second = 0, millisecond = 0;
};

LocalTime local_now();
LogDate local_today();

// 2026-03-07T09:05:03.042
std::string format_ts(const LocalTime& time);
// 2026-03-07
std::string day_text(const LogDate& date);

}  // namespace tarnwick::diagnostics
