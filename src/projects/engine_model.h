// The governance model of a folder as the maker's tool `quorrel` prints it (`quorrel model --json
// -d <folder>`). The document is carried whole; its records belong to the governance area.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::projects {

namespace fs = std::filesystem;

using GovernanceModel = nlohmann::ordered_json;

// The tool's version as it prints it for --version; none when it is not on PATH or does not answer.
std::optional<std::string> engine_version();
// engineUnavailable when the tool is missing, engineTooOld when it is older than `minimum`.
Result<void> require_engine(std::string_view minimum);

// The model; none when the tool ends with status 3 (the folder holds no governance); or
// engineUnavailable, engineTooOld, projectionUnsupported or engineFailed.
Result<std::optional<GovernanceModel>> engine_model(const fs::path& folder);

// The project name the model declares (`project.name`, a non-empty text), or none.
std::optional<std::string> declared_project_name(const std::optional<GovernanceModel>& model);

// Dotted versions compared part by part as numbers (leading "v"s dropped, a missing part is 0).
bool version_at_least(std::string_view version, std::string_view minimum);

}  // namespace tarnwick::projects
