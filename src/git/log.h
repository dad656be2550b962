// Log lines of the git layer ("[git] ..."). They go to standard error until the application hands
// over its error log with set_log_sink.
#pragma once

#include <functional>
#include <string_view>

namespace tarnwick::git {

void set_log_sink(std::function<void(std::string_view)> sink);
// Writes one line; never fails its caller.
void log_error(std::string_view line);

}  // namespace tarnwick::git
