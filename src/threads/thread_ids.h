// The ids of the threads that exist: those of the thread registry's list, in its order.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "threads/source.h"

namespace tarnwick::threads {

// poisoned when the registry's list is.
Result<std::vector<std::string>> known_thread_ids(const ThreadSource& threads);

}  // namespace tarnwick::threads
