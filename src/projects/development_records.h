// The development records the projects area reads and writes: `<developments folder>/<id>.json`.
// The records are carried whole as JSON objects; their fields belong to the developments area.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::projects {

namespace fs = std::filesystem;

// The record stored under `id`, or none when the file is missing, does not parse as an object with
// a text `id`, or the id cannot name a file.
std::optional<nlohmann::ordered_json> read_development(const fs::path& folder, std::string_view id);

// Writes the record as indented JSON to `<folder>/<id>.json`, creating the folder.
Result<void> write_development(const fs::path& folder, std::string_view id,
                               const nlohmann::ordered_json& record);

}  // namespace tarnwick::projects
