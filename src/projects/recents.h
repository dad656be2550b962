// Two updates of a project's stored state that run under the registry's operations lock: hiding a
// project from the recent list, and creating a governed project with its bootstrap mark.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "projects/registry.h"
#include "projects/summary.h"

namespace tarnwick::projects {

namespace fs = std::filesystem;

// projectStillOpen for a registered project, projectMissing without a stored state; a project
// already hidden is left as it is (nothing is written).
Result<void> hide_project_from_recents(ProjectRegistry& registry, std::string_view id);

// Creates the project at `folder` (empty description) and marks its bootstrap `pending`. A mark that
// cannot be written is logged; the project is answered without it.
Result<ProjectSummary> create_project_with_bootstrap_mark(ProjectRegistry& registry, const fs::path& folder,
                                                          std::string name,
                                                          const std::vector<std::string>& thread_ids);

}  // namespace tarnwick::projects
