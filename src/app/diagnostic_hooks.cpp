#include "app/diagnostic_hooks.h"

#include <cstdio>
#include <string>

namespace tarnwick::app {

namespace {

void write_stderr_line(std::string_view text) {
    std::string line(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void open_day_log() {
    // Seam: the diagnostics log opens the day's file here.
}

void write_panic_record(std::string_view at, std::string_view text) {
    // Seam: the diagnostics log records {"kind":"panic","at":...,"text":...} here.
    write_stderr_line("panic at " + std::string(at) + ": " + std::string(text));
}

void write_error_line(std::string_view text) {
    // Seam: the error log also records an `error` record here.
    write_stderr_line(text);
}

void record_panic(std::string_view text, std::source_location where) {
    std::string at = where.file_name();
    at += ':';
    at += std::to_string(where.line());
    write_panic_record(at, text);
}

}  // namespace tarnwick::app
