#include "git/log.h"

#include <iostream>
#include <mutex>

namespace tarnwick::git {
namespace {

std::mutex sink_lock;
std::function<void(std::string_view)>& sink() {
    static std::function<void(std::string_view)> current;
    return current;
}

}  // namespace

void set_log_sink(std::function<void(std::string_view)> new_sink) {
    std::lock_guard guard(sink_lock);
    sink() = std::move(new_sink);
}

void log_error(std::string_view line) {
    std::lock_guard guard(sink_lock);
    try {
        if (sink())
            sink()(line);
        else
            std::cerr << line << '\n';
    } catch (...) {
        // A log line never fails the operation that wrote it.
    }
}

}  // namespace tarnwick::git
