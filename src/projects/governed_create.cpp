#include "projects/governed_create.h"

#include <atomic>

#include "core/folders.h"
#include "core/shared_ops.h"
#include "core/try.h"
#include "engine/driver.h"
#include "projects/busy.h"
#include "projects/engine_model.h"
#include "projects/project_file.h"
#include "projects/recents.h"

namespace tarnwick::projects {
namespace {

// Held from the start of a governed creation to its end, whatever the outcome.
std::atomic<bool> creation_in_flight{false};

}  // namespace

fs::path engineering_folder(const fs::path& root, std::string_view trimmed_name) {
    return root / (std::string(trimmed_name) + "-engineering");
}

Result<ProjectSummary> create_governed_project(ProjectRegistry& registry, std::string_view name,
                                               std::string_view foundational, const fs::path& root,
                                               const std::vector<std::string>& thread_ids) {
    const std::string project_name = app::trimmed(name);
    if (project_name.empty()) return std::unexpected(errors::empty_name());
    // The name becomes a folder inside the root: a name with a separator or a parent step would
    // put the governance somewhere else.
    const fs::path folder = engineering_folder(root, project_name);
    if (!app::is_single_component(project_name + "-engineering"))
        return std::unexpected(errors::path_outside_root(display_text(folder), display_text(root)));

    auto mark = InFlightMark::take(creation_in_flight);
    if (!mark) return std::unexpected(errors::create_in_flight());
    auto init = TRY(governance::engine_init(project_name, foundational, root));
    if (!init.success) return std::unexpected(errors::init_failed(init.exit_code, init.output));

    auto model = TRY(engine_model(folder));
    auto declared_name = declared_project_name(model);
    if (!declared_name)
        return std::unexpected(errors::engine_failed("el modelo de " + display_text(folder) +
                                                     " no declara nombre de proyecto, y no se inventa uno"));
    return create_project_with_bootstrap_mark(registry, folder, std::move(*declared_name), thread_ids);
}

}  // namespace tarnwick::projects
