// The governance model of a folder in the form the areas above the engine driver pass around and
// the front end receives: the driver's record written back with every member in table order.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::projects {

namespace fs = std::filesystem;

using GovernanceModel = nlohmann::ordered_json;

// The model; none when the tool ends with status 3 (the folder holds no governance); or
// engineUnavailable, engineTooOld, projectionUnsupported or engineFailed.
Result<std::optional<GovernanceModel>> engine_model(const fs::path& folder);

// The project name the model declares (`project.name`, a non-empty text), or none.
std::optional<std::string> declared_project_name(const std::optional<GovernanceModel>& model);

}  // namespace tarnwick::projects
