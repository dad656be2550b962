// What the threads operations need of the thread registry: one thread by id, and all of them.
// The registry implements it; the operations take it so they work on copies and never hold its
// locks while they read files or run git.
#pragma once

#include <string_view>
#include <vector>

#include "core/error.h"
#include "threads/record.h"

namespace tarnwick::threads {

class ThreadSource {
public:
    virtual ~ThreadSource() = default;
    // A copy of the thread, or threadNotFound with the id, or poisoned.
    virtual Result<ThreadRecord> get_thread(std::string_view id) const = 0;
    // Copies of every thread in the registry's order, or poisoned.
    virtual Result<std::vector<ThreadRecord>> list_threads() const = 0;
};

}  // namespace tarnwick::threads
