/*
 * Samples processor and memory load from /proc on a background thread and emits each sample as a
 * JSON event. Reading, parsing and arithmetic are separate functions without shared state; the
 * sampler keeps what must last between ticks: the previous processor counters and two flags that
 * hold back repeated log lines. Processor load comes from the difference between two readings, so
 * it needs an earlier one to compare with.
 */
#include "machine/load.h"
#include "core/expected.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/error_log.h"
#include "core/store.h"

namespace tarnwick::machine {

namespace {

// The unsigned numbers of one line, in order; stops at the first field that is not one.
std::vector<std::uint64_t> numbers_of(std::string_view line) {
    // "12 7x 3" gives only 12, because "7x" is not wholly a number and ends the list.
    std::vector<std::uint64_t> out;
    std::size_t at = 0;
    while (true) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        if (at >= line.size()) break;
        std::uint64_t value = 0;
        auto [end, ec] = std::from_chars(line.data() + at, line.data() + line.size(), value);
        // A sign or a value too large for 64 bits ends the list as well, since the conversion
        // reports an error for both.
        if (ec != std::errc() || (end != line.data() + line.size() && *end != ' ' && *end != '\t')) break;
        out.push_back(value);
        at = static_cast<std::size_t>(end - line.data());
    }
    return out;
}

// The rest of the line that starts with `label`, or nothing.
std::optional<std::string_view> line_after(std::string_view text, std::string_view label) {
    // The label must open the line, so "cpu " with its space finds the summary line and not
    // "cpu0".
    while (!text.empty()) {
        const auto newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        if (line.starts_with(label)) return line.substr(label.size());
        if (newline == std::string_view::npos) break;
        text.remove_prefix(newline + 1);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> meminfo_bytes(std::string_view text, std::string_view label) {
    auto rest = line_after(text, label);
    if (!rest) return std::nullopt;
    // "MemTotal:       16318460 kB"
    std::string_view value = *rest;
    const auto unit = value.find("kB");
    if (unit == std::string_view::npos) return std::nullopt;
    auto numbers = numbers_of(value.substr(0, unit));
    // Exactly one number must stand before the unit. The kB here are units of 1024 bytes: 16318460
    // becomes 16710103040.
    if (numbers.size() != 1) return std::nullopt;
    return numbers[0] * 1024;
}

// An unreadable file becomes empty text, which the parsers then treat like text without their
// labels.
std::string read_or_empty(const char* file) {
    auto bytes = app::read_file_bytes(file);
    return bytes ? std::move(*bytes) : std::string();
}

}  // namespace

std::optional<CpuTimes> parse_proc_stat(std::string_view text) {
    auto rest = line_after(text, "cpu ");
    if (!rest) return std::nullopt;
    // user nice system idle iowait irq softirq steal [guest guest_nice]
    auto fields = numbers_of(*rest);
    // The first four fields reach up to idle; without them busy and idle time can't be told apart.
    if (fields.size() < 4) return std::nullopt;
    // Guest time is already counted within user and nice, so keeping it would add it to the total
    // twice.
    fields.resize(std::min<std::size_t>(fields.size(), 8));
    CpuTimes times;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        times.total += fields[i];
        // Fields 3 and 4 are idle and iowait. "10 0 5 80 5 0 0 0" gives a total of 100 and 15
        // busy.
        if (i != 3 && i != 4) times.busy += fields[i];
    }
    return times;
}

MemoryFigures parse_meminfo(std::string_view text) {
    auto total = meminfo_bytes(text, "MemTotal:");
    if (!total) return {};
    // Kernels before 3.14 have no MemAvailable; free memory is the nearest figure there.
    auto available = meminfo_bytes(text, "MemAvailable:");
    if (!available) available = meminfo_bytes(text, "MemFree:");
    // With neither figure present, available is 0 and the sample shows all memory as used.
    return {*total, available.value_or(0)};
}

LoadReading read_machine_load() {
    return {parse_proc_stat(read_or_empty("/proc/stat")), parse_meminfo(read_or_empty("/proc/meminfo"))};
}

// The counters only have meaning as differences: from total 100, busy 15 to total 200, busy 40 is
// 25 percent. A total that did not advance gives 0, which avoids dividing by zero and unsigned
// wraparound.
float busy_percent(const CpuTimes& before, const CpuTimes& after) {
    if (after.total <= before.total) return 0;
    const double total = static_cast<double>(after.total - before.total);
    // Busy time that went backwards counts as 0 for the same reason.
    const double busy = after.busy >= before.busy ? static_cast<double>(after.busy - before.busy) : 0;
    return static_cast<float>(busy / total * 100.0);
}

MachineLoad make_sample(float cpu_percent, const MemoryFigures& memory) {
    // NaN needs its own test because clamp would let it through.
    const float clamped = std::isnan(cpu_percent) ? 0.0f : std::clamp(cpu_percent, 0.0f, 100.0f);
    return {static_cast<double>(clamped),
            memory.total > memory.available ? memory.total - memory.available : 0, memory.total};
}

nlohmann::ordered_json to_json(const MachineLoad& sample) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["cpuPercent"] = sample.cpu_percent;
    out["memUsedBytes"] = sample.mem_used_bytes;
    out["memTotalBytes"] = sample.mem_total_bytes;
    return out;
}

std::chrono::steady_clock::time_point next_deadline(std::chrono::steady_clock::time_point deadline,
                                                    std::chrono::steady_clock::time_point now) {
    // Counts from the old deadline, not from now, so small delays don't add up. Measured in
    // periods, deadline 5 reached at 5.1 gives 6; reached at 8.3 it gives 9.3, so missed samples
    // are skipped instead of sent in a burst.
    const auto next = deadline + kSamplePeriod;
    return next > now ? next : now + kSamplePeriod;
}

void LoadSampler::tick(const LoadReading& reading) {
    float cpu = 0;
    if (reading.cpu) {
        if (previous_cpu_) cpu = busy_percent(*previous_cpu_, *reading.cpu);
        // Stored before the memory check, so a tick that emits nothing still moves the baseline.
        // When the counters can't be read the old baseline stays, and the next figure covers the
        // longer span.
        previous_cpu_ = reading.cpu;
    }
    if (reading.memory.total == 0) {
        if (!refusal_reported_) log_("[machine] the operating system refused a reading");
        refusal_reported_ = true;
        return;
    }
    // A good reading arms the message again, so each run of refusals is logged once.
    refusal_reported_ = false;
    const std::string payload = to_json(make_sample(cpu, reading.memory)).dump();
    // Brings a missing sink, a refused send and a standard exception into one error, so a throwing
    // sink doesn't end the sampling thread.
    const auto sent = [&]() -> Expected<void, std::string> {
        if (!emit_) return std::unexpected(std::string("no event sink"));
        try {
            return emit_(kMachineLoadEvent, payload);
        } catch (const std::exception& e) {
            return std::unexpected(std::string(e.what()));
        }
    }();
    if (!sent && !previous_send_failed_) log_("[machine] could not emit the sample: " + sent.error());
    // Remembered from one send to the next: only the first failure after a success is logged.
    previous_send_failed_ = !sent;
}

void start_machine_load_sampler() {
    static std::once_flag started;
    std::call_once(started, [] {
        // Stopped and joined only when the process's statics go, so it never outlives what it uses.
        static std::jthread sampler([](std::stop_token stop) {
            // The counters are read here at the start, so the first tick, one period later,
            // already has a baseline.
            LoadSampler sampler([](std::string_view name,
                                   std::string_view payload) { return app::events::try_emit(name, payload); },
                                [](std::string_view line) { app::log_error(line); }, read_machine_load().cpu);
            // The mutex protects no data; the condition variable needs one to wait on.
            std::mutex lock;
            std::condition_variable_any wake;
            auto deadline = std::chrono::steady_clock::now() + kSamplePeriod;
            while (!stop.stop_requested()) {
                {
                    std::unique_lock held(lock);
                    // The predicate is always false, so spurious wakeups don't cut the wait short;
                    // only the deadline or a stop request ends it.
                    wake.wait_until(held, stop, deadline, [] { return false; });
                }
                if (stop.stop_requested()) break;
                // Set before the tick, so the time spent reading and sending doesn't push the next
                // sample back.
                deadline = next_deadline(deadline, std::chrono::steady_clock::now());
                sampler.tick(read_machine_load());
            }
        });
    });
}

}  // namespace tarnwick::machine
