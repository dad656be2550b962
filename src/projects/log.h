// Where the projects area writes its failure lines: the application's error log, unless a test has
// put a sink of its own in its place to read them back.
#pragma once

#include <functional>
#include <string_view>

namespace tarnwick::projects {

using ErrorLogSink = std::function<void(std::string_view line)>;

// Writes one failure line; never fails and never stops the caller.
void log_error(std::string_view line);

// Replaces the sink and answers the previous one; an empty sink restores the application's log.
ErrorLogSink set_error_log_sink(ErrorLogSink sink);

}  // namespace tarnwick::projects
