/*
 * Caps glibc's malloc arenas, refusing counts below 1 without calling mallopt.
 */
#include "platform/allocator.h"

#include <malloc.h>

namespace tarnwick::platform {

bool limit_allocator_arenas(int count) { return count > 0 && ::mallopt(M_ARENA_MAX, count) == 1; }

}  // namespace tarnwick::platform
