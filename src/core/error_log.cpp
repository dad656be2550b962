#include "core/error_log.h"

#include <cstdio>
#include <string>

#include "core/log_record.h"

namespace tarnwick::app {

void log_error(std::string_view message) {
    // The stdio lock keeps concurrent callers' lines whole; a missing or refusing stream is ignored.
    std::FILE* err = stderr;
    if (err != nullptr) {
        ::flockfile(err);
        std::fwrite(message.data(), 1, message.size(), err);
        std::fputc('\n', err);
        std::fflush(err);
        ::funlockfile(err);
    }
    diagnostics::record_diagnostic(true, "error", std::nullopt, {{"text", message}});
}

void print_line(std::string_view line) {
    std::FILE* out = stdout;
    if (out == nullptr) return;
    ::flockfile(out);
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
    ::funlockfile(out);
}

}  // namespace tarnwick::app
