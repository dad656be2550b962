#include "app/owned_worktrees.h"

#include "core/folders.h"
#include "git/worktree.h"
#include "tasks/instances.h"
#include "tasks/lease_file.h"
#include "threads/developments.h"
#include "threads/listing.h"
#include "threads/roots.h"

namespace tarnwick::app {

namespace fs = std::filesystem;

std::vector<fs::path> lease_worktrees(const fs::path& work) {
    std::vector<fs::path> worktrees;
    for (auto& [file, lease] : tasks::list_lease_files(work)) {
        if (lease.worktree.empty()) continue;
        const bool held =
            tasks::instance_liveness(work, lease.owner_instance) != tasks::InstanceLiveness::dead;
        if (held || git::latest_run_dir(lease.worktree)) worktrees.emplace_back(lease.worktree);
    }
    return worktrees;
}

std::vector<fs::path> owned_worktree_paths_in(const fs::path& threads_folder,
                                              const fs::path& developments_folder,
                                              const fs::path& work_folder, const LeaseWorktrees& leases) {
    std::vector<threads::Development> developments;
    if (auto listed = threads::list_developments(developments_folder))
        developments = std::move(listed->developments);
    std::vector<fs::path> owned;
    if (auto listed = threads::list_threads_sorted(threads_folder))
        for (const auto& thread : listed->threads)
            for (const auto& root : threads::thread_roots(thread, developments))
                owned.emplace_back(root.worktree);
    for (const auto& development : developments)
        for (const auto& root : development.roots.value_or(std::vector<threads::DevelopmentRoot>{}))
            owned.emplace_back(root.worktree);
    if (leases)
        for (auto& worktree : leases(work_folder)) owned.push_back(std::move(worktree));
    return owned;
}

std::vector<fs::path> owned_worktree_paths(const LeaseWorktrees& leases) {
    auto threads_folder = threads_dir();
    auto developments_folder = developments_dir();
    auto data_folder = ui_state_dir();
    if (!threads_folder || !developments_folder || !data_folder) return {};
    return owned_worktree_paths_in(*threads_folder, *developments_folder, *data_folder / "work", leases);
}

}  // namespace tarnwick::app
