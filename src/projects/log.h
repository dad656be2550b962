// Where the projects area writes its failure lines. The application log takes them over once it is
// set as the sink; until then (and in the MCP program) they go to standard error.
#pragma once

#include <functional>
#include <string_view>

namespace tarnwick::projects {

using ErrorLogSink = std::function<void(std::string_view line)>;

// Writes one failure line; never fails and never stops the caller.
void log_error(std::string_view line);

// Replaces the sink and answers the previous one; an empty sink restores standard error.
ErrorLogSink set_error_log_sink(ErrorLogSink sink);

}  // namespace tarnwick::projects
