/*
 * Changes the stored state of a project while holding the registry's operations lock. Both public
 * functions take that lock first and keep it to the end, so their checks, loads and saves form one
 * step for other holders of the lock.
 */
#include "projects/recents.h"

#include "core/try.h"
#include "projects/create.h"
#include "projects/log.h"

namespace tarnwick::projects {
namespace {

Result<void> write_bootstrap_mark(std::string_view id) {
    auto state = TRY(load_project_state(id));
    if (!state) return std::unexpected(errors::project_missing(std::string(id)));
    state->bootstrap = BootstrapStage::pending;
    return save_project_state(*state);
}

}  // namespace

Result<void> hide_project_from_recents(ProjectRegistry& registry, std::string_view id) {
    // Needs a name although nothing reads it: a temporary would give the lock up at the end of
    // this statement.
    auto held = TRY(registry.lock_operations());
    if (TRY(project_is_registered(registry, id)))
        return std::unexpected(errors::project_still_open(std::string(id)));
    auto state = TRY(load_project_state(id));
    if (!state) return std::unexpected(errors::project_missing(std::string(id)));
    if (state->hidden_from_recents) return {};
    state->hidden_from_recents = true;
    return save_project_state(*state);
}

Result<ProjectSummary> create_project_with_bootstrap_mark(ProjectRegistry& registry, const fs::path& folder,
                                                          std::string name,
                                                          const std::vector<std::string>& thread_ids) {
    auto held = TRY(registry.lock_operations());
    // `held` is handed on so that the creation runs under the lock already taken here.
    auto summary =
        TRY(create_project_at_root(registry, held, folder, std::move(name), "", thread_ids, std::nullopt));
    // The project exists by now, so a failed mark is not returned as an error; the summary says
    // pending only once the state is saved.
    if (auto marked = write_bootstrap_mark(summary.id); marked) {
        summary.bootstrap = BootstrapStage::pending;
    } else {
        auto path = project_state_path(summary.id);
        log_error("[projects] the bootstrap mark could not be written to " +
                  (path ? path->string() : summary.id) +
                  "; the project was created and will not launch its bootstrap on its own: " +
                  marked.error().message());
    }
    return summary;
}

}  // namespace tarnwick::projects
