// The thread of a development's role that carries a task (task_development_thread): found through
// the task's development and its launch plan, created when the development has none for that role,
// recorded in the development, and given its start-up instructions by the maker's tool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "chain/launches.h"
#include "core/error.h"
#include "threads/developments.h"
#include "threads/record.h"
#include "threads/registry.h"

namespace tarnwick::chain {

namespace fs = std::filesystem;

struct DevelopmentThreadRequest {
    threads::Development development;
    std::string role;
    std::string role_display;  // the role's display text in the plan; may be empty
    std::string description;   // the task's requirement text
    std::string agent_profile_id;
    fs::path governed_root;
    fs::path threads_folder;
    fs::path developments_folder;
};

// The thread created and written into the development; a failed first write of the development
// forgets the thread again (rollbackIncomplete when that fails too); a plan or instructions that
// cannot be had leave the thread and are threadInstructionsUnwritable.
Result<threads::ThreadRecord> create_development_thread(threads::ThreadRegistry& registry,
                                                        const DevelopmentThreadRequest& request);

// The whole command: the claim on the task (no identifier: the whole task), the development, its
// developer role (developmentRoleTaken when a thread holds it), then the thread.
Result<threads::ThreadRecord> task_development_thread(threads::ThreadRegistry& registry,
                                                      const std::shared_ptr<TaskLaunches>& launches,
                                                      std::uint64_t task_id, const std::string& identifier);

}  // namespace tarnwick::chain
