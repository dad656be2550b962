// A thread's governance root and what is done on it: the scope resolved from the thread to its
// development's governance worktree, the governance work still pending there, and the refresh of
// that worktree from its trunk with the thread's done verdict recorded.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "engine/tasks.h"
#include "projects/governance_cache.h"
#include "threads/record.h"
#include "threads/work_state.h"

namespace tarnwick::governance {

namespace fs = std::filesystem;

// The thread's development's first governance root (worktree and branch), the pieces it declares and
// its single piece, and the development's roots (as a thread's roots) with its id.
struct ThreadGovernanceScope {
    fs::path root;
    std::string branch;
    std::optional<std::vector<std::string>> task_ids;
    std::optional<std::string> task_id;
    std::vector<threads::Root> roots;
    std::string development_id;
};

// threadNotFound; rootMissing when the thread has no development, the development no governance
// root (or no record), or that root is not a git work tree; the listing's errors.
Result<ThreadGovernanceScope> thread_governance_scope(const fs::path& threads_folder,
                                                      const fs::path& developments_folder,
                                                      std::string_view thread_id);

// The ids the scope is about: the declared pieces, else the single piece, else the ids of the
// model's tasks on the governance root's branch (read through the cache). None when there are none.
Result<std::optional<std::vector<std::string>>> resolve_task_scope(projects::Cache& cache,
                                                                   const ThreadGovernanceScope& scope);

// One report per id, in order; governanceArtifactMissing when there is no id to ask about.
Result<std::vector<PendingReport>> pending_tasks_of_thread(projects::Cache& cache,
                                                           const fs::path& threads_folder,
                                                           const fs::path& developments_folder,
                                                           std::string_view thread_id, PendingKind kind);

// Merges `trunk` (fetched from origin first) into the governance worktree when it is a linked
// worktree on a branch with no changes but under .agent/: whether HEAD moved.
Result<bool> refresh_governance_worktree(const fs::path& root, std::string_view trunk);

// done when every id has a model task whose status is "done", not done when one has another
// status, unknown (none) when an id has no task or the model cannot be read.
std::optional<bool> governance_done_verdict(projects::Cache& cache, const ThreadGovernanceScope& scope);

// What thread_governance_refresh needs besides the thread.
struct RefreshPlace {
    projects::Cache& cache;
    threads::WorkFacts& facts;
    app::events::EmitEvent emit;
};
// The body of thread_governance_refresh: the trunk resolved for the development's governance
// repository, the merge, then (when it changed) the cache forgets the root and governance_changed
// goes out; the verdict is recorded and the thread's state refreshed either way.
Result<bool> refresh_thread_governance(const RefreshPlace& place, std::string_view thread_id);

// Drops the root's cached model and announces governance_changed; a failed emission is logged.
void governance_root_changed(projects::Cache& cache, const app::events::EmitEvent& emit,
                             const std::string& root);

}  // namespace tarnwick::governance
