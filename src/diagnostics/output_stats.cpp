/*
 * Sums up output emissions per key in one process-wide table behind a mutex. Emitting threads add
 * to it through record_output_emit, and the log writer's tick empties it through
 * take_output_stats.
 */
#include "diagnostics/output_stats.h"

#include <algorithm>
#include <mutex>

#include "core/log.h"

namespace tarnwick::diagnostics {
namespace {

struct OutputStatsTable {
    std::mutex lock;
    OutputStats entries;
};

// Never destroyed: the writer thread may still read it while the process exits.
OutputStatsTable& table() {
    static auto* const instance = new OutputStatsTable();
    return *instance;
}

}  // namespace

void record_output_emit(std::string_view key, std::uint64_t size, std::uint64_t seconds,
                        std::uint32_t nanoseconds) {
    if (!app::diagnostics_enabled()) return;
    // Whole microseconds, rounded down: 1 second and 2,500 nanoseconds give 1,000,002.
    const std::uint64_t micros = seconds * 1'000'000 + nanoseconds / 1'000;
    auto& t = table();
    std::lock_guard guard(t.lock);
    // The map's transparent comparison looks up the view directly, so a string is built only for a
    // new key.
    auto it = t.entries.find(key);
    if (it == t.entries.end()) it = t.entries.emplace(std::string(key), OutputEmitStats{}).first;
    OutputEmitStats& s = it->second;
    s.chunks += 1;
    s.bytes += size;
    s.largest = std::max(s.largest, size);
    // Each emission lands in exactly one bucket, 999 in the first and 1,000 in the second, so the
    // buckets add up to the chunk count.
    if (micros <= 999)
        ++s.emit_under_1ms;
    else if (micros < 10'000)
        ++s.emit_under_10ms;
    else if (micros < 100'000)
        ++s.emit_under_100ms;
    else if (micros < 1'000'000)
        ++s.emit_under_1s;
    else
        ++s.emit_from_1s;
    s.emit_max_micros = std::max(s.emit_max_micros, micros);
}

OutputStats take_output_stats() {
    OutputStats taken;
    auto& t = table();
    std::lock_guard guard(t.lock);
    // Swapping under the lock puts each emission in either this batch or the next, and holds
    // emitters up only briefly.
    taken.swap(t.entries);
    return taken;
}

}  // namespace tarnwick::diagnostics
