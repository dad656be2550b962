// How fast terminal output reaches the front end, gathered in memory per key and written by the
// log writer as one "output" entry per key every five seconds instead of one entry per chunk.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace tarnwick::diagnostics {

struct OutputEmitStats {
    std::uint64_t chunks = 0;
    std::uint64_t bytes = 0;
    std::uint64_t largest = 0;
    std::uint64_t emit_under_1ms = 0;
    std::uint64_t emit_under_10ms = 0;
    std::uint64_t emit_under_100ms = 0;
    std::uint64_t emit_under_1s = 0;
    std::uint64_t emit_from_1s = 0;
    std::uint64_t emit_max_micros = 0;
};

using OutputStats = std::map<std::string, OutputEmitStats, std::less<>>;

// Adds one emission of `size` bytes that took `seconds` + `nanoseconds` under `key` (the session's
// thread). Does nothing while the log is switched off.
void record_output_emit(std::string_view key, std::uint64_t size, std::uint64_t seconds,
                        std::uint32_t nanoseconds);

// Takes the whole table, leaving an empty one.
OutputStats take_output_stats();

}  // namespace tarnwick::diagnostics
