/*
 * Gathers the worktree folders that stored threads, stored developments and worker leases refer to
 * into one list. The developments are read first, because working out a thread's roots needs them.
 * Each of the three stores is read in full before any folder is added, so a store that cannot be
 * listed ends the call with an error instead of a partial list.
 */
#include "threads/folders_in_use.h"

#include "core/error_log.h"
#include "core/folders.h"
#include "core/utf8.h"
#include "git/worktree.h"
#include "tasks/instances.h"
#include "tasks/lease_file.h"
#include "threads/developments.h"
#include "threads/listing.h"
#include "threads/roots.h"

namespace tarnwick::threads {

namespace fs = std::filesystem;

namespace {

using app::log_error;
using app::to_valid_utf8;

AppError unlisted(const fs::path& folder, const AppError& cause) {
    return errors::io_error("the folders in use cannot be told: " + to_valid_utf8(folder.native()) +
                            " cannot be listed: " + cause.message());
}

void log_skipped(const std::string& path, const std::string& reason) {
    log_error("[worktrees] " + path + " is left out of the folders in use: " + reason);
}

Result<std::vector<fs::path>> lease_worktrees(const fs::path& work) {
    std::vector<std::pair<fs::path, std::string>> unreadable;
    auto listed = tasks::read_lease_folder(work, &unreadable);
    // Already worded by unlisted here, so collect_folders_in_use passes this error on without
    // wrapping it again.
    if (!listed) return std::unexpected(unlisted(work, listed.error()));
    for (const auto& [file, reason] : unreadable) log_skipped(to_valid_utf8(file.native()), reason);
    std::vector<fs::path> worktrees;
    for (auto& [file, lease] : *listed) {
        // A lease that names no worktree has no folder to protect.
        if (lease.worktree.empty()) continue;
        // Anything but a definite dead counts as held, so an owner whose state cannot be told
        // keeps its worktree in the list.
        const bool held =
            tasks::instance_liveness(work, lease.owner_instance) != tasks::InstanceLiveness::dead;
        // The run record is looked for only when the owner is dead: a dead owner with a run
        // directory still keeps the folder, one without drops it.
        if (held || git::latest_run_dir(lease.worktree)) worktrees.emplace_back(lease.worktree);
    }
    return worktrees;
}

}  // namespace

Result<std::vector<fs::path>> collect_folders_in_use(const fs::path& developments_folder,
                                                     const fs::path& threads_folder,
                                                     const fs::path& worker_folder) {
    auto developments = list_developments(developments_folder);
    if (!developments) return std::unexpected(unlisted(developments_folder, developments.error()));
    for (const auto& problem : developments->problems) log_skipped(problem.path, problem.message);
    auto listed = list_threads_sorted(threads_folder);
    if (!listed) return std::unexpected(unlisted(threads_folder, listed.error()));
    for (const auto& record : listed->unreadable) log_skipped(record.path, record.reason);
    auto leases = lease_worktrees(worker_folder);
    if (!leases) return std::unexpected(leases.error());

    // Duplicates stay: a worktree named by a thread, its development and a lease can appear three
    // times, so treat the result as a set of paths, not a count.
    std::vector<fs::path> used;
    for (const auto& thread : listed->threads)
        for (const auto& root : thread_roots(thread, developments->developments))
            used.emplace_back(root.worktree);
    // A development without roots adds nothing.
    for (const auto& development : developments->developments)
        for (const auto& root : development.roots.value_or(std::vector<DevelopmentRoot>{}))
            used.emplace_back(root.worktree);
    for (auto& worktree : *leases) used.push_back(std::move(worktree));
    return used;
}

Result<std::vector<fs::path>> folders_in_use() {
    auto developments_folder = app::developments_dir();
    auto threads_folder = app::threads_dir();
    auto data_folder = app::ui_state_dir();
    if (!threads_folder || !developments_folder || !data_folder) return std::vector<fs::path>{};
    return collect_folders_in_use(*developments_folder, *threads_folder, *data_folder / "work");
}

}  // namespace tarnwick::threads
