/*
 * Reports a panic to the diagnostics log first and to standard error second, with the same
 * location and text.
 */
#include "core/panic.h"

#include <cstdio>
#include <string>

#include "core/log_record.h"

namespace tarnwick::app {

void record_panic(std::string_view text, std::source_location where) {
    diagnostics::diagnostics_panic_hook(diagnostics::panic_here(std::string(text), where));
    const std::string line = "panicked at " + std::string(where.file_name()) + ":" +
                             std::to_string(where.line()) + ":" + std::to_string(where.column()) + ":\n" +
                             std::string(text) + "\n";
    // Holding the stream's lock across write and flush keeps other threads' stderr output from
    // landing inside the message.
    std::FILE* err = stderr;
    ::flockfile(err);
    std::fwrite(line.data(), 1, line.size(), err);
    std::fflush(err);
    ::funlockfile(err);
}

}  // namespace tarnwick::app
