// Background threads of the program: work nobody waits on as it runs (the index's parsing of every
// file) takes the cores the other threads leave rather than an even share of a busy machine, so the
// walk of a root, its listing and the user's queries come first.
#pragma once

namespace tarnwick::platform {

// Runs the calling thread behind the program's others: on Linux its nice value is raised by `steps`
// (to 19 at most), which leaves it a small share of a busy core and the whole of an idle one. Only
// this thread changes; threads it starts later inherit it. Whether the system took it.
bool lower_thread_priority(int steps);

// The calling thread's nice value (0 unless it was changed).
int thread_nice();

}  // namespace tarnwick::platform
