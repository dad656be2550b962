/*
 * Loads a folder's thread records into the registry, which takes the threads and the problems of
 * unreadable files in one call. A reload logs the problems and announces the changed ids. The
 * start-up load first stops threads left running, then sets unreadable files aside and, if any
 * moved, stores the list a second time.
 */
#include "threads/catalog.h"

#include "core/broken_record.h"
#include "core/error_log.h"
#include "core/folders.h"
#include "core/try.h"
#include "threads/listing.h"
#include "threads/work_state.h"

namespace tarnwick::threads {

Result<CatalogSnapshot> thread_catalog_snapshot(ThreadRegistry& registry, const fs::path& threads_folder) {
    auto listing = TRY(list_threads_sorted(threads_folder));
    CatalogSnapshot snapshot;
    // Copied, not moved, because the listing's own list is handed to the registry below.
    snapshot.threads = listing.threads;
    for (auto& unreadable : listing.unreadable)
        snapshot.problems.push_back(
            {std::move(unreadable.id), std::move(unreadable.path), std::move(unreadable.reason)});
    snapshot.changed_ids = TRY(registry.replace_catalog(std::move(listing.threads), snapshot.problems));
    return snapshot;
}

Result<std::vector<ThreadRecord>> reload_catalog(ThreadRegistry& registry, const EmitEvent& emit) {
    auto folder = TRY(app::threads_dir());
    auto snapshot = TRY(thread_catalog_snapshot(registry, folder));
    for (const auto& problem : snapshot.problems)
        app::log_error("[catalog] '" + problem.file + "' could not be read: " + problem.message);
    if (!snapshot.changed_ids.empty())
        announce(emit, kCatalogChanged, app::to_wire(to_json(ThreadIdList{std::move(snapshot.changed_ids)})));
    // A member is not moved implicitly on return; without std::move the whole list would be
    // copied.
    return std::move(snapshot.threads);
}

void load_catalog_at_start(ThreadRegistry& registry) {
    auto folder = app::threads_dir();
    if (!folder) {
        app::log_error("[catalog] no catalog directory: " + folder.error().message());
        return;
    }
    // Runs before the load, so the records read next already show those threads as stopped.
    if (const auto stopped = stop_threads_at_boot(*folder); !stopped.empty())
        app::print_line("[state] " + std::to_string(stopped.size()) + " thread(s) left running were stopped");
    auto loaded = thread_catalog_snapshot(registry, *folder);
    if (!loaded) {
        app::log_error("[catalog] initial load failed: " + loaded.error().message());
        return;
    }
    // The first load stored the problems without the place each file went to, so the registry
    // needs the list again once a move has extended a message.
    if (set_aside_unreadable_records(loaded->problems))
        ignore_failure(registry.replace_catalog(std::move(loaded->threads), std::move(loaded->problems)),
                       "the records were set aside and logged; a poisoned registry keeps the load it had");
}

bool set_aside_unreadable_records(std::vector<CatalogProblem>& problems) {
    bool moved = false;
    for (auto& problem : problems) {
        const fs::path file(problem.path);
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link still counts as present; a path
        // with nothing there is skipped.
        if (!fs::exists(fs::symlink_status(file, ec))) continue;
        // Never read again as a record nor written over: kept for whoever mends it.
        auto aside = app::set_aside_broken(file);
        app::log_error("[catalog] " + app::set_aside_notice(file, problem.message, aside));
        if (!aside) continue;
        problem.message += "; it was set aside as " + *aside;
        moved = true;
    }
    return moved;
}

}  // namespace tarnwick::threads
