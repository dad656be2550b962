#include "platform/cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace tarnwick::platform {

std::size_t usable_cores() {
    const std::size_t machine = std::max(1u, std::thread::hardware_concurrency());
    // Room for more cores than cpu_set_t holds: the set is sized to the machine.
    const std::size_t room = std::max<std::size_t>(machine, CPU_SETSIZE);
    cpu_set_t* set = CPU_ALLOC(room);
    if (set == nullptr) return machine;
    const std::size_t bytes = CPU_ALLOC_SIZE(room);
    CPU_ZERO_S(bytes, set);
    std::size_t count = machine;
    if (::sched_getaffinity(0, bytes, set) == 0) count = static_cast<std::size_t>(CPU_COUNT_S(bytes, set));
    CPU_FREE(set);
    return std::max<std::size_t>(count, 1);
}

}  // namespace tarnwick::platform
