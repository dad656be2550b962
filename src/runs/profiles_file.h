// The engine's profiles file as the page shows it: where the engine says it is, its bytes'
// fingerprint, its text unchanged and its tables.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::runs {

// What the engine's `profiles --json` names as its profiles file.
Result<std::string> declared_profiles_file_path(const std::string& engine);
// {path, sha256, text, root}.
Result<nlohmann::ordered_json> read_profiles_file_view(const std::string& path);
Result<std::string> sha256_of_file(const std::string& path);

}  // namespace tarnwick::runs
