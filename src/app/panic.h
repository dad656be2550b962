// The process's panic hook: whatever ends the program by an uncaught exception is recorded first.
#pragma once

namespace tarnwick::app {

// Installs a terminate handler that writes a `panic` record and then calls the handler it replaced.
// A second call changes nothing.
void install_panic_hook();

}  // namespace tarnwick::app
