// Bringing repositories onto the machine and looking before doing so: the remote probe, the folder
// check, the import probe and the import itself, and the clones of `project_create_from_repository`
// and `import_repository_clone` with the guard against destinations inside known repositories.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "projects/registry.h"
#include "projects/summary.h"

namespace tarnwick::projects {

namespace fs = std::filesystem;

// The folders of the repositories the workbench already carries: the registered projects' roots,
// then both folders of every root of every thread and every development.
using KnownPaths = std::function<Result<std::vector<fs::path>>()>;

// `git ls-remote -- <url>`: emptyUrl, repositoryUnreachable with git's output, or gitError.
Result<void> probe_remote_repository(std::string_view url);

bool remote_urls_match(std::string_view a, std::string_view b);
FolderCheck check_import_folder(const fs::path& folder, std::string_view expected_remote);

// git::clone_repository; cloneFailed when git fails (a partial clone is removed).
Result<void> clone_repository(std::string_view url, const fs::path& destination,
                              const std::vector<fs::path>& known_paths);

// The body of `project_create_from_repository` (one clone at a time, shared with the import).
Result<ProjectSummary> create_project_from_repository(ProjectRegistry& registry, std::string_view url,
                                                      const fs::path& destination, const KnownPaths& known,
                                                      const std::vector<std::string>& thread_ids);
// The body of `import_repository_clone`: the destination as text.
Result<std::string> import_declared_repository(ProjectRegistry& registry, std::string_view project_id,
                                               std::string_view repo_id, const fs::path& destination,
                                               const KnownPaths& known);

Result<ImportProbe> probe_import(ProjectRegistry& registry, const fs::path& root);
Result<ImportResult> import_project(ProjectRegistry& registry, const fs::path& root,
                                    const std::vector<std::string>& thread_ids);

}  // namespace tarnwick::projects
