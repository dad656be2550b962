#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tarnwick::platform {

namespace {

// Linux keeps a nice value for each thread, named by its thread id where the call asks for a
// process: the others of the program keep theirs.
int own_nice(bool& ok) {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    ok = errno == 0;
    return nice;
}

}  // namespace

bool lower_thread_priority(int steps) {
    if (steps <= 0) return true;
    bool ok = false;
    const int now = own_nice(ok);
    if (!ok) return false;
    // Raising the value needs no privilege; 19 is the last.
    const int wanted = std::min(now + steps, 19);
    return wanted == now || ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), wanted) == 0;
}

int thread_nice() {
    bool ok = false;
    const int nice = own_nice(ok);
    return ok ? nice : 0;
}

}  // namespace tarnwick::platform
