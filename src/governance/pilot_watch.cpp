/*
 * Keeps folder watchers on a set of governance roots and turns a batch that touches the model into
 * a dropped cache entry and an event. Each watcher's handler carries the root string it was
 * started with into on_governance_root_batch. The lock guards only the list of watchers; old ones
 * are stopped and new ones started without holding it.
 */
#include "governance/pilot_watch.h"

#include "core/error_log.h"
#include "core/wire.h"
#include "git/status.h"

namespace tarnwick::governance {

namespace {

// Only the folders the model is made of are watched below the root; the root's own entries (its
// project-model.yaml among them) are watched with it.
bool outside_model_folders(const fs::path& relative) {
    // Judged by the first component alone: `model/a/b.yaml` is kept and `docs/a.md` is skipped. An
    // empty path has no first component and counts as outside.
    auto first = relative.begin();
    return first == relative.end() || (*first != "model" && *first != "features");
}

}  // namespace

void on_governance_root_batch(projects::Cache& cache, const app::events::EmitEvent& emit,
                              const std::string& root, const platform::WatchBatch& batch) {
    auto touched = git::event_touches_governance_model(batch.root, batch.paths);
    if (!touched || !*touched) return;
    // The cache is dropped before the event goes out, so a listener that reloads at once does not
    // get the old model.
    ignore_failure(cache.forget(root),
                   "a poisoned cache answers poisoned to every reader; the change is still announced");
    if (auto sent = emit(kGovernanceChanged, app::to_wire(nlohmann::json(root))); !sent)
        app::log_error("[pilot] governance_changed could not be emitted: " + sent.error());
}

Result<void> PilotWatchedRoots::watch(projects::Cache& cache, const std::vector<std::string>& roots) {
    std::vector<Watched> old;
    {
        auto held = TRY(lock_.lock());
        old = std::move(watchers_);
        watchers_.clear();
    }
    old.clear();  // stopped outside the lock: a handler under way finishes first
    std::vector<Watched> started;
    for (const auto& root : roots) {
        // The handler outlives this call, so it copies the emitter and the root; the cache is held
        // by reference and must outlive the watchers.
        auto handler = [&cache, emit = emit_, root](const platform::WatchBatch& batch) {
            on_governance_root_batch(cache, emit, root, batch);
        };
        auto watcher = platform::FolderWatcher::start(root, std::move(handler), timing_,
                                                      {.recursive = true, .skip = &outside_model_folders});
        if (!watcher) {
            app::log_error("[pilot] " + root + " could not be watched: " + watcher.error().message());
            continue;
        }
        started.push_back({root, std::move(*watcher)});
    }
    // Until this point watched() answers with an empty list. If the lock fails here, the new
    // watchers are destroyed on return and no root stays watched.
    auto held = lock_.lock();
    if (!held) return std::unexpected(held.error());
    watchers_ = std::move(started);
    return {};
}

std::vector<std::string> PilotWatchedRoots::watched() const {
    std::vector<std::string> roots;
    auto held = lock_.lock();
    if (!held) return roots;
    for (const auto& entry : watchers_) roots.push_back(entry.root);
    return roots;
}

}  // namespace tarnwick::governance
