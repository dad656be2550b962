// The pilot's watch over governance roots: one watcher per root, replaced whole by every
// pilot_watch. A batch that touches a root's model files (project-model.yaml at the top, anything
// under model/ or features/) drops the root's cached model and announces governance_changed with
// the root as it was given.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/events.h"
#include "core/poison_lock.h"
#include "platform/watcher.h"
#include "projects/governance_cache.h"

namespace tarnwick::governance {

inline constexpr std::string_view kGovernanceChanged = "governance_changed";

class PilotWatchedRoots {
public:
    explicit PilotWatchedRoots(app::events::EmitEvent emit = app::events::app_events(),
                               platform::WatchTiming timing = {})
        : emit_(std::move(emit)), timing_(timing) {}
    PilotWatchedRoots(const PilotWatchedRoots&) = delete;
    PilotWatchedRoots& operator=(const PilotWatchedRoots&) = delete;

    // Stops every watcher, then watches `roots`; a root that cannot be watched is logged and left
    // out. An empty list only stops. poisoned when a holder of the lock threw.
    Result<void> watch(projects::Cache& cache, const std::vector<std::string>& roots);
    // The roots watched now, in the order given.
    std::vector<std::string> watched() const;

private:
    struct Watched {
        std::string root;
        std::unique_ptr<platform::FolderWatcher> watcher;
    };
    app::events::EmitEvent emit_;
    platform::WatchTiming timing_;
    mutable app::PoisonableMutex lock_;
    std::vector<Watched> watchers_;
};

// What a batch of a governance root does: none when it holds no path, else whether it touched
// the model (then the cache forgets the root and the event goes out; a failed emission is logged).
void on_governance_root_batch(projects::Cache& cache, const app::events::EmitEvent& emit,
                              const std::string& root, const platform::WatchBatch& batch);

}  // namespace tarnwick::governance
