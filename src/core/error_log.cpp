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

}  // namespace tarnwick::app
