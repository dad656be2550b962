// Machine load samples: every two seconds the share of time all processors were busy and the
// physical memory in use, sent to every window as `machine_load`. Read from /proc/stat and
// /proc/meminfo.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/events.h"

namespace tarnwick::machine {

inline constexpr std::string_view kMachineLoadEvent = "machine_load";
inline constexpr std::chrono::seconds kSamplePeriod{2};

// Processor time of all processors together, in clock ticks since boot.
struct CpuTimes {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
};

// Physical memory in bytes; a total of 0 means the reading was refused.
struct MemoryFigures {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
};

struct LoadReading {
    std::optional<CpuTimes> cpu;
    MemoryFigures memory;
};

// The "cpu" line of /proc/stat: idle and iowait count as idle; guest time is already inside user.
std::optional<CpuTimes> parse_proc_stat(std::string_view text);
// MemTotal and MemAvailable of /proc/meminfo; a missing total gives 0.
MemoryFigures parse_meminfo(std::string_view text);
LoadReading read_machine_load();

// The busy share between two readings, in percent (0 when no time passed between them).
float busy_percent(const CpuTimes& before, const CpuTimes& after);

struct MachineLoad {
    double cpu_percent = 0;
    std::uint64_t mem_used_bytes = 0;
    std::uint64_t mem_total_bytes = 0;
};
// The processor figure clamped to 0..100; used memory at least 0.
MachineLoad make_sample(float cpu_percent, const MemoryFigures& memory);
nlohmann::ordered_json to_json(const MachineLoad& sample);

// The deadline after `deadline` once it is reached at `now`: one period on, or one period from now
// when that instant has already gone (a late tick never brings a burst of catch-up ticks).
std::chrono::steady_clock::time_point next_deadline(std::chrono::steady_clock::time_point deadline,
                                                    std::chrono::steady_clock::time_point now);

// What one tick does with a reading: send the sample, and log a refused reading or a failed send
// once per unbroken run of them.
class LoadSampler {
public:
    using Log = std::function<void(std::string_view)>;
    LoadSampler(app::events::EmitEvent emit, Log log, std::optional<CpuTimes> first)
        : emit_(std::move(emit)), log_(std::move(log)), previous_cpu_(first) {}

    void tick(const LoadReading& reading);

private:
    app::events::EmitEvent emit_;
    Log log_;
    std::optional<CpuTimes> previous_cpu_;
    bool previous_send_failed_ = false;
    bool refusal_reported_ = false;
};

// Starts the process's sampler thread once; it runs until the process ends.
void start_machine_load_sampler();

}  // namespace tarnwick::machine
