// Names and dates of the diagnostics day files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/log_time.h"

namespace tarnwick::diagnostics {

namespace fs = std::filesystem;

// tarnwick-2026-03-07.log
std::string log_file_name(const LogDate& date);

// The date a day file's name gives: "tarnwick-", year, "-", month 1-12, "-", day 1-31, ".log".
std::optional<LogDate> parse_log_file_name(std::string_view name);
// The day text of a folder entry whose name is a day file's, else nothing.
std::optional<std::string> log_file_day(const fs::directory_entry& entry);

// Days from `from` to `to` on the proleptic Gregorian calendar (negative when `to` is earlier).
std::int64_t days_between(const LogDate& from, const LogDate& to);

}  // namespace tarnwick::diagnostics
