#include "projects/log.h"

#include <mutex>

#include "core/error_log.h"

namespace tarnwick::projects {
namespace {

std::mutex sink_lock;

ErrorLogSink& current_sink() {
    static ErrorLogSink sink;
    return sink;
}

}  // namespace

void log_error(std::string_view line) {
    ErrorLogSink sink;
    {
        std::lock_guard guard(sink_lock);
        sink = current_sink();
    }
    if (sink) {
        try {
            sink(line);
            return;
        } catch (...) {
            // A failing sink must not stop the caller; the application's log still gets the line.
        }
    }
    app::log_error(line);
}

ErrorLogSink set_error_log_sink(ErrorLogSink sink) {
    std::lock_guard guard(sink_lock);
    return std::exchange(current_sink(), std::move(sink));
}

}  // namespace tarnwick::projects
