// What is alive in worktrees right now, seen from the assembly: agent sessions, plain terminals and
// runs with their folders, for the orphan-worktree search; and how one of them is stopped.
#pragma once

#include "runs/registry.h"
#include "sessions/context.h"
#include "term/registry.h"
#include "threads/orphans/orphans.h"
#include "threads/registry.h"

namespace tarnwick::app {

threads::LiveHolders gather_live_holders(const threads::ThreadRegistry& threads,
                                         const term::TerminalRegistry& terminals,
                                         sessions::SessionRegistry& sessions, const runs::RunRegistry& runs);
// The engine's outcome of a run folder (the engine as the preferences find it) and the chain's
// shelving of a worktree's run records, for the orphan-worktree search and removal.
threads::OrphanRunTools orphan_run_tools();
// A session of a thread, or a plain terminal by its number.
Result<void> stop_live_holder(const term::TerminalRegistry& terminals, sessions::Context& sessions,
                              const threads::HeldBy& holder);

}  // namespace tarnwick::app
