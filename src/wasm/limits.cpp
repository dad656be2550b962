/*
 * Words a failed call for the reader: the failure's kind picks the sentence and the limits supply
 * the number in it, with durations first reduced to a short decimal and unit.
 */
#include "wasm/limits.h"

#include <array>
#include <cstdio>
#include <utility>

namespace tarnwick::wasm {

std::string compact_duration(std::chrono::nanoseconds duration) {
    // A negative duration counts as zero and reads 0ns.
    const auto ns = static_cast<unsigned long long>(duration.count() < 0 ? 0 : duration.count());
    constexpr std::array<std::pair<unsigned long long, const char*>, 3> units{
        {{1'000'000'000ULL, "s"}, {1'000'000ULL, "ms"}, {1'000ULL, "µs"}}};
    // Units run from largest to smallest, so the first that fits at least once wins: 1'500'000 ns
    // skips s and becomes 1.5ms. Below 1'000 ns none fits and the loop ends without a result.
    for (const auto& [scale, unit] : units) {
        if (ns < scale) continue;
        // Shortest decimal form: whole units, else the fraction without trailing zeros.
        std::string text = std::to_string(ns / scale);
        if (const auto rest = ns % scale; rest != 0) {
            std::string fraction = std::to_string(rest);
            // Division lost the leading zeros: 1'050'000 ns leaves 50000, padded to 050000 and
            // trimmed to 05, which gives 1.05ms and not 1.5ms.
            fraction.insert(0, std::to_string(scale).size() - 1 - fraction.size(), '0');
            while (fraction.back() == '0') fraction.pop_back();
            text += "." + fraction;
        }
        return text + unit;
    }
    return std::to_string(ns) + "ns";
}

std::string failure_text(const Failure& failure, const PluginLimits& limits) {
    const std::string memory_suffix = " (memory limit " + std::to_string(limits.memory_bytes >> 20) + " MiB)";
    switch (failure.kind) {
        case FailureKind::timeout:
            return "timed out after " + compact_duration(limits.call_timeout);
        case FailureKind::fuel:
            return "exceeded its CPU budget (" + std::to_string(limits.fuel_per_call) + " fuel per call)";
        case FailureKind::trap:
            return "trapped: " + failure.message + (failure.at_memory_cap ? memory_suffix : "");
        case FailureKind::ended:
            return "trapped: the plugin host ended " + failure.message;
        default:
            return failure.message +
                   (failure.message.find("memory") != std::string::npos ? memory_suffix : "");
    }
}

}  // namespace tarnwick::wasm
