// Where the application core hands lines to the diagnostics log and the error log.
// Until those land, each hook writes to the standard error stream; wiring them is one line each.
#pragma once

#include <source_location>
#include <string_view>

namespace tarnwick::app {

// Opens the current day's log file (the first use of the log channel also sets logging up).
void open_day_log();

// A `panic` record with `at` (file:line) and `text`, written before the replaced hook runs.
void write_panic_record(std::string_view at, std::string_view text);

// The error log: the message on standard error, then an `error` record kept past the size cap.
void write_error_line(std::string_view text);

// A top-level catch records what escaped as a panic at the catch site.
void record_panic(std::string_view text, std::source_location where = std::source_location::current());

}  // namespace tarnwick::app
