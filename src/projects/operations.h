// The operations behind the project commands: listing, the recent list, opening a project folder,
// closing, forgetting, revealing, updating, removing and moving threads between projects. They take
// plain values (the known thread ids, the event sink) so they run without a window or a shell.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "projects/registry.h"
#include "projects/summary.h"

namespace tarnwick::projects {

namespace fs = std::filesystem;

// The registered projects in registry order; projects without a stored state or a readable project
// file are left out.
Result<std::vector<ProjectSummary>> list_projects(ProjectRegistry& registry,
                                                  const std::vector<std::string>& known_thread_ids);

// Every stored state not hidden from the recent list, most recently opened first.
Result<std::vector<RecentProject>> recent_projects();

// Every stored state's thread ids that name a known thread, state after state; duplicates kept.
Result<std::vector<std::string>> claimed_thread_ids(const std::vector<std::string>& known_thread_ids);

// Hides the project from the recent list, then announces `projects_changed` for it.
Result<void> forget_recent_project(const EmitEvent& emit, ProjectRegistry& registry, std::string_view id);

// Shows the project's root in the system file manager without waiting for it.
Result<void> reveal_project(std::string_view id);

// Opens the project whose file lies in `root` (the caller holds the operations lock): marks its
// state open and registers it. When the registry holds its id under another folder, nothing is
// stored and the summary carries that folder as `duplicateOf`.
Result<ProjectSummary> open_project_at_root(ProjectRegistry& registry, const OperationsLock& held,
                                            const fs::path& root,
                                            const std::vector<std::string>& known_thread_ids);
// The summary of a project already registered at this root; nothing is saved.
Result<ProjectSummary> open_registered_project(const fs::path& root, const Declared& declared,
                                               const std::vector<std::string>& known_thread_ids);

// Ends the work that runs under a project (its terminals, processes and diagnoses).
using StopProjectWork = std::function<Result<void>(std::string_view project_id)>;

// With live work and no confirmation answers projectLive and changes nothing; otherwise stops the
// work (`stop`), saves the state closed and unregisters the project. The caller holds the
// operations lock.
Result<void> mark_project_closed(ProjectRegistry& registry, std::string_view id, bool confirm,
                                 const LiveWork& live, const StopProjectWork& stop);
// The same without stopping anything.
Result<void> mark_project_closed_keeping_terminals(ProjectRegistry& registry, std::string_view id,
                                                   bool confirm, const LiveWork& live);

// Deletes the stored state (and with `delete_files` the root's `.tarnwick` folder) and unregisters.
Result<void> remove_project(ProjectRegistry& registry, std::string_view id, bool delete_files);

// The changes of `project_update`; absent fields stay as they are.
struct ProjectUpdate {
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> agent_profile_id;
    std::optional<std::vector<std::string>> externals;
    std::optional<std::string> trunk;
    std::optional<bool> auto_propose;
    std::optional<ProjectView> view;
    std::optional<bool> delegate_off;
};

Result<ProjectSummary> update_project(ProjectRegistry& registry, std::string_view id,
                                      const ProjectUpdate& update,
                                      const std::vector<std::string>& known_thread_ids);

// Whether git takes `name` as a branch name (`git check-ref-format --branch`, run in `root`).
bool is_valid_branch_name(const fs::path& root, std::string_view name);

// Takes the thread out of every project that lists it, then adds it to `project_id` when given.
Result<void> move_thread_to_project(std::string_view thread_id, const std::optional<std::string>& project_id);

// Appends the thread to the project's `threadIds` (once); with known ids, drops the ids of threads
// that no longer exist from its lists.
Result<void> add_thread_to_project(std::string_view project_id, std::string_view thread_id,
                                   const std::vector<std::string>& known_thread_ids);

}  // namespace tarnwick::projects
