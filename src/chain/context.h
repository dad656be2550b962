// What the task chain commands reach: the run registry and its hooks, the threads, the governance
// cache, the task launches in flight and the program's own folder. The assembly binds it once.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "chain/launches.h"
#include "projects/governance_cache.h"
#include "runs/registry.h"
#include "runs/start.h"
#include "threads/registry.h"

namespace tarnwick::chain {

struct Context {
    runs::RunRegistry& runs;
    threads::ThreadRegistry& threads;
    projects::Cache& governance;
    std::shared_ptr<TaskLaunches> launches;
    runs::RunHooks hooks;
    std::function<std::optional<std::filesystem::path>()> program_dir;
};

}  // namespace tarnwick::chain
