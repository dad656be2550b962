#include "threads/catalog.h"

#include <cstdio>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/try.h"
#include "threads/listing.h"
#include "threads/work_state.h"

namespace tarnwick::threads {

Result<CatalogSnapshot> thread_catalog_snapshot(ThreadRegistry& registry, const fs::path& threads_folder) {
    auto listing = TRY(list_threads_sorted(threads_folder));
    CatalogSnapshot snapshot;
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
    return std::move(snapshot.threads);
}

void load_catalog_at_start(ThreadRegistry& registry) {
    auto folder = app::threads_dir();
    if (!folder) {
        app::log_error("[catalog] no catalog directory: " + folder.error().message());
        return;
    }
    // To standard error, as the other start-up counts: under --serve standard output carries the
    // address line alone.
    if (const auto stopped = stop_threads_at_boot(*folder); !stopped.empty())
        std::fprintf(stderr, "[state] %zu thread(s) left running were stopped\n", stopped.size());
    if (auto loaded = thread_catalog_snapshot(registry, *folder); !loaded)
        app::log_error("[catalog] initial load failed: " + loaded.error().message());
}

}  // namespace tarnwick::threads
