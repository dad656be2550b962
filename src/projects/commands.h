// The project commands the front end calls: thin adapters that take the arguments out of the call,
// run the operation and answer. Each runs as a task on the async runtime.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_call.h"
#include "core/command_index.h"
#include "projects/context.h"
#include "projects/registry.h"

namespace tarnwick::projects {

void projects_list(app::CommandCall call, Context& ctx);
void projects_recent(app::CommandCall call, Context& ctx);
void projects_claimed_threads(app::CommandCall call, Context& ctx);
void project_open(app::CommandCall call, Context& ctx);
void project_close(app::CommandCall call, Context& ctx);
void project_recent_forget(app::CommandCall call, Context& ctx);
void project_reveal(app::CommandCall call, Context& ctx);
void project_create(app::CommandCall call, Context& ctx);
void project_create_from_repository(app::CommandCall call, Context& ctx);
void project_update(app::CommandCall call, Context& ctx);
void project_delete(app::CommandCall call, Context& ctx);
void project_move_thread(app::CommandCall call, Context& ctx);
void project_topology(app::CommandCall call, Context& ctx);
void project_topology_set(app::CommandCall call, Context& ctx);
void root_topology(app::CommandCall call, Context& ctx);
void project_bootstrap_claim(app::CommandCall call, Context& ctx);
void project_bootstrap_tasks_add(app::CommandCall call, Context& ctx);
void project_repository_probe(app::CommandCall call, Context& ctx);
void project_import_probe(app::CommandCall call, Context& ctx);
void project_import_apply(app::CommandCall call, Context& ctx);
void import_folder_check(app::CommandCall call, Context& ctx);
void import_repository_clone(app::CommandCall call, Context& ctx);
// No arguments: the trusted folders, in the order trusted.
void project_trust_list(app::CommandCall call, Context& ctx);
// {path, trusted}: trusts the folder (absolute, links resolved) or takes its trust back; answers
// {path, trusted} with the path as kept and announces project_trust_changed with the same.
void project_trust_set(app::CommandCall call, Context& ctx);

// Closes the project: refuses with projectLive while live work remains and `confirm_live` is off,
// otherwise ends that work, marks it closed and announces projects_changed.
Result<void> close_project(ProjectRegistry& projects, std::string_view id, bool confirm_live);
// The same for a caller that holds the operations lock already; announces nothing.
Result<void> close_project_held(ProjectRegistry& projects, std::string_view id, bool confirm_live);

// The project's folders: its root, then the folders its project file names (relative ones joined to
// the root). projectMissing for a project with no stored state.
Result<std::vector<std::filesystem::path>> project_root_paths(ProjectRegistry& projects, std::string_view id);

// The bootstrap claim: under the operations lock a `pending` mark becomes `launched`; the thread is
// created after. None when there is nothing to claim.
Result<std::optional<nlohmann::ordered_json>> claim_bootstrap(Context& ctx, std::string_view id,
                                                              std::string_view agent_profile_id);

// The checks of `project_bootstrap_tasks_add` (count, titles, descriptions, the model, the mark);
// bootstrapTasksRefused with the first that fails.
Result<void> check_bootstrap_tasks(Context& ctx, std::string_view id, const nlohmann::json& tasks);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"projects_list", app::CommandMode::asynchronous, &projects_list},
    {"projects_recent", app::CommandMode::asynchronous, &projects_recent},
    {"projects_claimed_threads", app::CommandMode::asynchronous, &projects_claimed_threads},
    {"project_open", app::CommandMode::asynchronous, &project_open},
    {"project_close", app::CommandMode::asynchronous, &project_close},
    {"project_recent_forget", app::CommandMode::asynchronous, &project_recent_forget},
    {"project_reveal", app::CommandMode::asynchronous, &project_reveal},
    {"project_create", app::CommandMode::asynchronous, &project_create},
    {"project_create_from_repository", app::CommandMode::asynchronous, &project_create_from_repository},
    {"project_update", app::CommandMode::asynchronous, &project_update},
    {"project_delete", app::CommandMode::asynchronous, &project_delete},
    {"project_move_thread", app::CommandMode::asynchronous, &project_move_thread},
    {"project_topology", app::CommandMode::asynchronous, &project_topology},
    {"project_topology_set", app::CommandMode::asynchronous, &project_topology_set},
    {"root_topology", app::CommandMode::asynchronous, &root_topology},
    {"project_bootstrap_claim", app::CommandMode::asynchronous, &project_bootstrap_claim},
    {"project_bootstrap_tasks_add", app::CommandMode::asynchronous, &project_bootstrap_tasks_add},
    {"project_repository_probe", app::CommandMode::asynchronous, &project_repository_probe},
    {"project_import_probe", app::CommandMode::asynchronous, &project_import_probe},
    {"project_import_apply", app::CommandMode::asynchronous, &project_import_apply},
    {"import_folder_check", app::CommandMode::asynchronous, &import_folder_check},
    {"import_repository_clone", app::CommandMode::asynchronous, &import_repository_clone},
    {"project_trust_list", app::CommandMode::asynchronous, &project_trust_list},
    {"project_trust_set", app::CommandMode::asynchronous, &project_trust_set},
});

}  // namespace tarnwick::projects
