// What runs under a project, seen from the assembly that knows every area: the plain terminals
// running in its threads' worktrees, its threads' agent sessions and their live runs count as its
// live work, and so do their run-configuration processes. Also the folders of the repositories the
// workbench carries.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "buildproject/build.h"
#include "core/error.h"
#include "projects/registry.h"
#include "runconfig/process.h"
#include "runs/registry.h"
#include "sessions/context.h"
#include "term/registry.h"
#include "threads/registry.h"

namespace tarnwick::app {

// The worktrees of each of the project's threads (its own roots, or its development's), by thread id
// in the order of the project's stored threadIds; threads the registry does not hold are left out.
Result<std::vector<std::pair<std::string, std::vector<std::filesystem::path>>>> project_thread_worktrees(
    const threads::ThreadRegistry& threads, std::string_view project_id);

// The threads of the project with a plain terminal running in one of their worktrees, those with
// an agent session, and those with a live run, run-configuration process or build.
Result<projects::LiveWork> project_live_work(const threads::ThreadRegistry& threads,
                                             const term::TerminalRegistry& terminals,
                                             sessions::SessionRegistry& sessions,
                                             const runs::RunRegistry& runs, std::string_view project_id,
                                             const runconfig::ProcessManager* processes = nullptr,
                                             const buildproject::BuildManager* builds = nullptr);
// Ends those terminals, sessions, runs, processes and builds.
void stop_project_live_work(const threads::ThreadRegistry& threads, const term::TerminalRegistry& terminals,
                            sessions::Context& sessions, runs::RunRegistry& runs, std::string_view project_id,
                            runconfig::ProcessManager* processes = nullptr,
                            buildproject::BuildManager* builds = nullptr);

// Registered project roots, then both folders of every root of every thread and development record.
Result<std::vector<std::filesystem::path>> known_repository_paths(projects::ProjectRegistry& projects);

}  // namespace tarnwick::app
