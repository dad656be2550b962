// How many arenas glibc's allocator may make. Each thread that allocates gets an arena of its own up
// to eight a core (120 on a machine of 15), and each keeps the free room around its own live blocks.
#pragma once

namespace tarnwick::platform {

// At most `count` arenas from now on; threads that come after share them. Set before the threads
// start: an arena once made stays, and glibc fixes its limit for good once the process has made more
// than eight. Whether the allocator took it.
bool limit_allocator_arenas(int count);

}  // namespace tarnwick::platform
