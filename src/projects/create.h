// Every new project comes into being here: a folder gets its project file, the project gets its
// machine-local state and is registered as open in this run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "projects/registry.h"
#include "projects/summary.h"

namespace tarnwick::projects {

namespace fs = std::filesystem;

// The caller holds the registry's operations lock (`held`). Refuses a root that is not a folder
// (rootMissing) or already holds a project file (projectExists) before writing anything; a later
// failure leaves what was written.
Result<ProjectSummary> create_project_at_root(ProjectRegistry& registry, const OperationsLock& held,
                                              const fs::path& root, std::string name, std::string description,
                                              const std::vector<std::string>& known_thread_ids,
                                              std::optional<std::string> source_repository);

}  // namespace tarnwick::projects
