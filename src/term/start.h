// Starting a plain terminal: the shell in a new pseudo terminal, registered under a new id, with its
// reader, waiter and pump threads.
#pragma once

#include <string>

#include "core/error.h"
#include "term/output_pump.h"
#include "term/records.h"
#include "term/registry.h"

namespace tarnwick::term {

// The hooks are called from the terminal's own threads and may be called after the registry is
// gone, so they must hold what they use.
struct TerminalHooks {
    WindowTest window_open;  // asked once, after the threads have started
    ExitNotifier exited;     // called by the pump, once, after the last output
    OutputTarget output;     // used by the pump only, in output order
};

// termOpenPtyFailed, termSpawnFailed, or termFailed (threads that cannot start; the window gone).
Result<TerminalInfo> start_terminal(const TerminalRegistry& registry, const TerminalOptions& options,
                                    std::string window, TerminalHooks hooks);

}  // namespace tarnwick::term
