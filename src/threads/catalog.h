// The catalog load: the threads folder read into the thread registry, at start-up and again on
// `catalog_reload`, so that thread files changed by another program show.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "threads/announce.h"
#include "threads/registry.h"

namespace tarnwick::threads {

namespace fs = std::filesystem;

struct CatalogSnapshot {
    std::vector<ThreadRecord> threads;     // the registry's list after the load
    std::vector<std::string> changed_ids;  // appeared, disappeared or changed; byte order, no duplicates
    std::vector<CatalogProblem> problems;  // the files that could not be used, by stem
};

// Reads the folder (list_threads_sorted) and replaces the registry's threads and problems. A folder
// that cannot be listed, or a poisoned lock, leaves the registry as it was.
Result<CatalogSnapshot> thread_catalog_snapshot(ThreadRegistry& registry, const fs::path& threads_folder);

// The body of `catalog_reload`: the load of the maker's threads folder; each problem logged
// "[catalog] '<stem>' could not be read: <message>"; `catalog_changed` {threadIds} emitted when
// something changed. Answers the registry's records.
Result<std::vector<ThreadRecord>> reload_catalog(ThreadRegistry& registry, const EmitEvent& emit);

// The start-up load, after the threads left running are stored as stopped ("[state] <n> thread(s)
// left running were stopped" on standard error when any were); its failures are logged ("[catalog]
// no catalog directory: ", "[catalog] initial load failed: ") and the registry stays empty. A record
// that cannot be read is set aside as "<id>.json.broken-<stamp>" and logged; its problem tells where
// it went.
void load_catalog_at_start(ThreadRegistry& registry);

// Sets aside each problem's file, logs it and adds where it went to the problem's message; answers
// whether any was moved.
bool set_aside_unreadable_records(std::vector<CatalogProblem>& problems);

}  // namespace tarnwick::threads
