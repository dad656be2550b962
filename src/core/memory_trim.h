// Giving the system back what the allocator keeps of freed memory. Each thread that allocates gets an
// arena of its own (the runtime's pools alone start dozens), and what a burst of work frees in one
// stays in the process's resident memory, in holes between blocks still in use, until it is trimmed.
#pragma once

#include <chrono>
#include <functional>

namespace tarnwick::app {

inline constexpr std::chrono::seconds kMemoryTrimPeriod{5};

// Returns the free pages of every arena to the system now; whether any were returned.
bool trim_memory();

// Starts the process's trimmer thread once: a trim every kMemoryTrimPeriod until the process ends.
void start_memory_trimmer();

// Adds work that gives back what a part holds for later use once it has gone unused a while (a table
// loaded on first use, made again on the next): run on the trimmer's thread before each trim. It
// must not throw.
void add_memory_release(std::function<void()> release);

// Runs every release added, then trims; what the trimmer does each period.
void release_and_trim_memory();

}  // namespace tarnwick::app
