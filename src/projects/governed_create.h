// A new governed project: the maker's tool lays out its governance folder, and that folder becomes
// a project with its bootstrap mark.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "projects/registry.h"
#include "projects/summary.h"

namespace tarnwick::projects {

namespace fs = std::filesystem;

// The governance folder `init` makes for a project name inside `root`.
fs::path engineering_folder(const fs::path& root, std::string_view trimmed_name);

// The body of `project_create`: one creation at a time in the process (createInFlight); the tool's
// init in `root`, then the project for `<root>/<name>-engineering` named by its governance model.
// What the tool wrote stays when a later step fails.
Result<ProjectSummary> create_governed_project(ProjectRegistry& registry, std::string_view name,
                                               std::string_view foundational, const fs::path& root,
                                               const std::vector<std::string>& thread_ids);

}  // namespace tarnwick::projects
