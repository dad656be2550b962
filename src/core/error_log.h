// The one way work with no caller to answer reports a failure: a line on standard error and an
// "error" record in the diagnostics log. It never fails and never stops the caller.
#pragma once

#include <string_view>

namespace tarnwick::app {

// Writes the message and a line feed to standard error, then records it as an "error" entry (kept
// past the day file's size cap). By convention the message starts with the caller's area in
// brackets, e.g. "[ipc] a run event could not be emitted: " + cause. Takes none of the caller's
// locks, so it may be called while holding one.
void log_error(std::string_view message);

// What the program tells whoever started it (a count of what a start-up step did): the line and a
// line feed on standard output, flushed. Under --serve the address line is printed before any of them,
// so it stays the first line there.
void print_line(std::string_view line);

}  // namespace tarnwick::app
