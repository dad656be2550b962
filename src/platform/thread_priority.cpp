#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace tarnwick::platform {

namespace {

// Linux keeps a nice value for each thread, named by its thread id where the call asks for a
// process: the others of the program keep theirs.
std::optional<int> own_nice() {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    if (errno != 0) return std::nullopt;
    return nice;
}

}  // namespace

bool lower_thread_priority(int steps) {
    if (steps <= 0) return true;
    const auto now = own_nice();
    if (!now) return false;
    // Raising the value needs no privilege; 19 is the last.
    const int wanted = std::min(*now + steps, 19);
    return wanted == *now || ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), wanted) == 0;
}

int thread_nice() { return own_nice().value_or(0); }

}  // namespace tarnwick::platform
