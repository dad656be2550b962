// The limits every call into a WebAssembly component runs under, and the texts that say which one a
// failed call hit.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tarnwick::wasm {

struct PluginLimits {
    // Carried for the settings and the record: V8 meters no fuel, so the deadline bounds every call.
    std::uint64_t fuel_per_call = 5'000'000'000;
    // The largest size of any one linear memory.
    std::uint64_t memory_bytes = 268'435'456;
    // Carried unchanged; nothing in the host reads it.
    std::uint64_t reserve_bytes = 1'073'741'824;
    std::chrono::nanoseconds call_timeout = std::chrono::seconds(5);

    // The counts a store may make of each.
    std::uint32_t max_instances = 32;
    std::uint32_t max_tables = 64;
    std::uint32_t max_memories = 8;
    // Standard output kept per store.
    std::uint32_t output_bytes = 262'144;
    // A store's JavaScript heap in the host process (the bindings and any JavaScript plugin code).
    std::uint32_t heap_mib = 128;
};

// A duration as a decimal and the unit s, ms, µs or ns without a space: 5s, 1.5s, 250ms.
std::string compact_duration(std::chrono::nanoseconds duration);

enum class FailureKind : std::uint8_t {
    timeout,  // the call passed call_timeout
    fuel,     // the call used up fuel_per_call (kept for the record: V8 meters no fuel)
    trap,     // the component trapped (unreachable, out of bounds, stack overflow, …)
    limit,    // a store limit refused an instance, a table or a memory
    host,     // a host function failed the call
    ended,    // the host process ended under the call
    invalid,  // the component could not be compiled or linked
    error,    // anything else the engine reported
};

struct Failure {
    FailureKind kind = FailureKind::error;
    std::string message;
    // A memory of the store was at memory_bytes when the trap happened.
    bool at_memory_cap = false;
    // Standard output the failed call wrote.
    std::string output;
};

// "timed out after 5s", "trapped: <description>" (with " (memory limit 256 MiB)" when a memory was
// at its cap), and the message itself for the other kinds, with the memory suffix when it speaks
// of a memory.
std::string failure_text(const Failure& failure, const PluginLimits& limits);

}  // namespace tarnwick::wasm
