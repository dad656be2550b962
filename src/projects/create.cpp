/*
 * Creates a project in three steps, each reached only if the one before succeeded: the project
 * file, the machine state saved under the id that file declared, then the registry entry.
 */
#include "projects/create.h"

#include "core/shared_ops.h"
#include "core/try.h"

namespace tarnwick::projects {

Result<ProjectSummary> create_project_at_root(ProjectRegistry& registry, const OperationsLock&,
                                              const fs::path& root, std::string name, std::string description,
                                              const std::vector<std::string>& known_thread_ids,
                                              std::optional<std::string> source_repository) {
    auto declared =
        TRY(create_project_file(root, std::move(name), std::move(description), std::move(source_repository)));
    const fs::path normalised = app::normalize_path(root);
    MachineState state;
    state.id = declared.id;
    // The state keeps the normalised path as text, while the registry is handed the root as given.
    state.root = display_text(normalised);
    state.open = true;
    state.last_opened_at = app::current_utc_stamp();
    // Saved before registering, so a failed save returns with the registry untouched.
    TRY_VOID(save_project_state(state));
    TRY_VOID(register_project_root(registry, declared.id, root));
    return build_project_summary(normalised, declared, state, known_thread_ids, std::nullopt);
}

}  // namespace tarnwick::projects
