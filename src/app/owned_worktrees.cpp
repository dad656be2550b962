/*
 * Collects the worktree folders in use from three stores: threads, developments and worker leases.
 * A single record that does not read is logged and passed over, while a folder that cannot be
 * listed ends the whole collection with an error. The lease reader is passed in as a function, so
 * the collection itself knows nothing of leases.
 */
#include "app/owned_worktrees.h"

#include "core/error_log.h"
#include "core/folders.h"
#include "core/utf8.h"
#include "git/worktree.h"
#include "tasks/instances.h"
#include "tasks/lease_file.h"
#include "threads/developments.h"
#include "threads/listing.h"
#include "threads/roots.h"

namespace tarnwick::app {

namespace fs = std::filesystem;

namespace {

AppError unlisted(const fs::path& folder, const AppError& cause) {
    return errors::io_error("the folders in use cannot be told: " + to_valid_utf8(folder.native()) +
                            " cannot be listed: " + cause.message());
}

void log_skipped(const std::string& path, const std::string& reason) {
    log_error("[worktrees] " + path + " is left out of the folders in use: " + reason);
}

}  // namespace

Result<std::vector<fs::path>> lease_worktrees(const fs::path& work) {
    std::vector<std::pair<fs::path, std::string>> unreadable;
    auto listed = tasks::read_lease_folder(work, &unreadable);
    if (!listed) return std::unexpected(unlisted(work, listed.error()));
    for (const auto& [file, reason] : unreadable) log_skipped(to_valid_utf8(file.native()), reason);
    std::vector<fs::path> worktrees;
    for (auto& [file, lease] : *listed) {
        // A lease without a worktree names no folder to protect.
        if (lease.worktree.empty()) continue;
        const bool held =
            tasks::instance_liveness(work, lease.owner_instance) != tasks::InstanceLiveness::dead;
        // The run record is looked for only when the owner is dead. An owner whose state cannot be
        // told differs from dead and so counts as holding its worktree.
        if (held || git::latest_run_dir(lease.worktree)) worktrees.emplace_back(lease.worktree);
    }
    return worktrees;
}

Result<std::vector<fs::path>> owned_worktree_paths_in(const fs::path& threads_folder,
                                                      const fs::path& developments_folder,
                                                      const fs::path& work_folder, const LeaseWorktrees& leases) {
    // Developments are read before the threads because thread_roots below needs them to find the
    // roots of a thread.
    auto developments = threads::list_developments(developments_folder);
    if (!developments) return std::unexpected(unlisted(developments_folder, developments.error()));
    for (const auto& problem : developments->problems) log_skipped(problem.path, problem.message);
    auto listed = threads::list_threads_sorted(threads_folder);
    if (!listed) return std::unexpected(unlisted(threads_folder, listed.error()));
    for (const auto& record : listed->unreadable) log_skipped(record.path, record.reason);

    // Nothing removes duplicates: a folder named by a thread, its development and a lease appears
    // once for each. Callers should read the list as a set.
    std::vector<fs::path> owned;
    for (const auto& thread : listed->threads)
        for (const auto& root : threads::thread_roots(thread, developments->developments))
            owned.emplace_back(root.worktree);
    // Developments are walked on their own as well, so one that no thread belongs to still keeps
    // its folders. Absent roots count as none.
    for (const auto& development : developments->developments)
        for (const auto& root : development.roots.value_or(std::vector<threads::DevelopmentRoot>{}))
            owned.emplace_back(root.worktree);
    // An empty function is allowed and means that leases are not asked for.
    if (leases) {
        auto worktrees = leases(work_folder);
        if (!worktrees) return std::unexpected(worktrees.error());
        for (auto& worktree : *worktrees) owned.push_back(std::move(worktree));
    }
    return owned;
}

Result<std::vector<fs::path>> owned_worktree_paths(const LeaseWorktrees& leases) {
    auto threads_folder = threads_dir();
    auto developments_folder = developments_dir();
    auto data_folder = ui_state_dir();
    if (!threads_folder || !developments_folder || !data_folder) return std::vector<fs::path>{};
    return owned_worktree_paths_in(*threads_folder, *developments_folder, *data_folder / "work", leases);
}

}  // namespace tarnwick::app
