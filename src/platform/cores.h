// How many cores the program may run on: the pools of parse, walk and search threads are sized by it.
// A process pinned to some cores (taskset, a container's cpuset) may use those only, while the
// standard library counts every core of the machine.
#pragma once

#include <cstddef>

namespace tarnwick::platform {

// The cores the calling thread may run on (its affinity), at least 1; the machine's count when the
// system does not tell.
std::size_t usable_cores();

}  // namespace tarnwick::platform
