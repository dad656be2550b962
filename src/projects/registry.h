// The projects registered (open in a window) in this run, and the lock that serialises every
// read-change-write of a project's stored state. Lock order: operations lock, then projects lock.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/events.h"
#include "core/poison_lock.h"
#include "projects/state_store.h"

namespace tarnwick::projects {

namespace fs = std::filesystem;

// One open project of this run: its root exactly as it was given when it was registered.
struct RegisteredProject {
    std::string id;
    fs::path root;
};

using app::PoisonableMutex;

// What still runs under a project asked to close, each list in the order of the project's stored
// thread ids: threads with an agent session, threads with runs, threads with plain terminals
// running in their worktrees.
struct LiveWork {
    std::vector<std::string> sessions;
    std::vector<std::string> runs;
    std::vector<std::string> terminals;

    bool empty() const { return sessions.empty() && runs.empty() && terminals.empty(); }
};

// How the areas that run work under a project (terminals now; sessions and runs when they come)
// take part in closing it: what runs, and ending it. The assembly installs them.
struct LiveWorkHooks {
    std::function<Result<LiveWork>(std::string_view project_id)> reckon;
    std::function<void(std::string_view project_id)> stop;
};

// Proof that the caller holds a registry's operations lock.
using OperationsLock = PoisonableMutex::Guard;

class ProjectRegistry {
public:
    // The operations lock, held around a read-change-write of a project's files or stored state.
    Result<OperationsLock> lock_operations() { return operations_.lock(); }

    // Runs `change` on the registered list under the projects lock.
    template <class Change>
    auto with_projects(Change&& change)
        -> Result<decltype(change(std::declval<std::vector<RegisteredProject>&>()))> {
        return projects_.change(change);
    }

    void install_live_work(LiveWorkHooks hooks) { live_work_ = std::move(hooks); }
    // What runs under the project; nothing when no hook is installed.
    Result<LiveWork> live_work(std::string_view project_id) const {
        return live_work_.reckon ? live_work_.reckon(project_id) : Result<LiveWork>(LiveWork{});
    }
    void stop_live_work(std::string_view project_id) const {
        if (live_work_.stop) live_work_.stop(project_id);
    }

private:
    LiveWorkHooks live_work_;
    PoisonableMutex operations_;
    app::Guarded<std::vector<RegisteredProject>> projects_;
};

Result<std::vector<std::string>> registered_project_ids(ProjectRegistry& registry);
// The ids in registry order; empty when the lock is poisoned.
std::vector<std::string> open_project_ids(ProjectRegistry& registry);
Result<bool> project_is_registered(ProjectRegistry& registry, std::string_view id);
// The registered root of the first entry with this id that is another folder than `root`.
Result<std::optional<std::string>> project_root_conflict(ProjectRegistry& registry, std::string_view id,
                                                         const fs::path& root);
// Registers the project at `root`; another project registered at the same folder is displaced (the
// first takes the new entry, later ones go) and saved closed.
Result<void> register_project_root(ProjectRegistry& registry, std::string_view id, const fs::path& root);
Result<void> unregister_project(ProjectRegistry& registry, std::string_view id);
// At start-up: the open states to reopen, one per folder, most recently opened first; the others of
// a folder are saved closed. Replaces the registered list with them.
Result<std::vector<MachineState>> reconcile_project_states(ProjectRegistry& registry);

// At start-up: with `reopen`, reconcile_project_states; without, every stored state is saved closed
// (the first failed save is the answer) and the registered list emptied.
Result<std::vector<MachineState>> restore_open_projects(ProjectRegistry& registry, bool reopen);

// Sorts most recently opened first: `lastOpenedAt` as text, descending; states without it last; stable.
void sort_most_recent_first(std::vector<MachineState>& states);

// Sends an event to every window; the text of the failure when it could not be sent.
using EmitEvent = app::events::EmitEvent;

inline constexpr std::string_view kProjectsChanged = "projects_changed";

struct ProjectIdList {  // projects_changed
    std::vector<std::string> project_ids;
};
nlohmann::ordered_json to_json(const ProjectIdList& list);

// Emits `projects_changed` with {"projectIds": ids}; a failed emission is logged, never answered.
void announce_projects_changed(const EmitEvent& emit, std::vector<std::string> project_ids);

}  // namespace tarnwick::projects
