/*
 * Turns the engine driver's model into JSON and reads the project name from it, keeping an absent
 * model distinct from a failure.
 */
#include "projects/engine_model.h"

#include "core/try.h"
#include "engine/model.h"

namespace tarnwick::projects {

Result<std::optional<GovernanceModel>> engine_model(const fs::path& folder) {
    auto model = TRY(governance::engine_model(folder));
    // A success holding an empty optional; errors have already returned through TRY.
    if (!model) return std::optional<GovernanceModel>{};
    return std::optional<GovernanceModel>(governance::to_json(*model));
}

std::optional<std::string> declared_project_name(const std::optional<GovernanceModel>& model) {
    if (!model) return std::nullopt;
    auto project = model->find("project");
    if (project == model->end() || !project->is_object()) return std::nullopt;
    auto name = project->find("name");
    // The type test must come before get_ref, which throws on a value that is not a string;
    // {"name": ""} also gives none.
    if (name == project->end() || !name->is_string() || name->get_ref<const std::string&>().empty())
        return std::nullopt;
    return name->get<std::string>();
}

}  // namespace tarnwick::projects
