/*
 * Appends a newline to each line and writes it to standard error under one process-wide lock.
 */
#include "term/log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace tarnwick::term {

void log_error(std::string_view line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    // Line and newline go out in one call, so other stdio writers cannot split them.
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace tarnwick::term
