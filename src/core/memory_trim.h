// Giving the system back what the allocator keeps of freed memory. Each thread that allocates gets an
// arena of its own (the runtime's pools alone start dozens), and what a burst of work frees in one
// stays in the process's resident memory, in holes between blocks still in use, until it is trimmed.
#pragma once

#include <chrono>

namespace tarnwick::app {

inline constexpr std::chrono::seconds kMemoryTrimPeriod{5};

// Returns the free pages of every arena to the system now; whether any were returned.
bool trim_memory();

// Starts the process's trimmer thread once: a trim every kMemoryTrimPeriod until the process ends.
void start_memory_trimmer();

}  // namespace tarnwick::app
