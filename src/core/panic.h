// Panics caught at a top level (a command, a task, the main loop's work): recorded as a `panic` in
// the diagnostics log and printed on standard error, as the process's panic hook does for what ends
// the program.
#pragma once

#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace tarnwick::app {

// A `panic` record with `at` = the catch site's file:line and the text, then the same on stderr.
void record_panic(std::string_view text, std::source_location where = std::source_location::current());

// Runs `work` at a top level: an exception it ends by is recorded as a panic at the caller's line;
// `what` names the work for one of unknown type ("<what> ended by an exception of unknown type").
template <class Work>
void run_guarded(Work&& work, std::string_view what,
                 std::source_location where = std::source_location::current()) {
    try {
        work();
    } catch (const std::exception& e) {
        record_panic(e.what(), where);
    } catch (...) {
        record_panic(std::string(what) + " ended by an exception of unknown type", where);
    }
}

}  // namespace tarnwick::app
