// Panics caught at a top level (a command, a task, the main loop's work): recorded as a `panic` in
// the diagnostics log and printed on standard error, as the process's panic hook does for what ends
// the program.
#pragma once

#include <source_location>
#include <string_view>

namespace tarnwick::app {

// A `panic` record with `at` = the catch site's file:line and the text, then the same on stderr.
void record_panic(std::string_view text, std::source_location where = std::source_location::current());

}  // namespace tarnwick::app
