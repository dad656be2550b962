// The requirement the model declares for a task identifier, and the repository on this disk the
// task's work happens in: refused when the task's files live in the governance repository only,
// when the model does not resolve its repository, when that repository does not own the task's
// domain, or when it is not a git repository here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chain/requirement.h"
#include "core/error.h"
#include "engine/model.h"
#include "projects/governance_cache.h"
#include "threads/record.h"

namespace tarnwick::chain {

namespace fs = std::filesystem;

// The task of the model that declares the identifier; the empty requirement when none does, or when
// two do (logged).
TaskRequirement model_task_requirement(const governance::GovernanceModel& model, std::string_view identifier);
// The cache's JSON form of a model read into its records; none for a failure, no model or a form
// the reader refuses.
std::optional<governance::GovernanceModel> typed_governance_model(
    const Result<std::optional<projects::GovernanceModel>>& cached);
// Through the governance cache; an unreadable model is logged and gives the empty requirement.
TaskRequirement model_requirement_cached(const fs::path& governance_root, std::string_view identifier,
                                         projects::Cache& cache);
// Through the engine, without the cache.
TaskRequirement model_requirement_for_run(const fs::path& governance_root, std::string_view identifier);

struct TaskRepository {
    fs::path path;
    std::optional<std::string> repo_id;
    bool mounted = false;  // the repo of one of the thread's governed roots
};

// The domain a specification's front matter declares (`domain:` between two `---` lines), none for
// DOM-GLOBAL, a path that is not plain relative, or an unreadable file.
std::optional<std::string> spec_front_matter_domain(const fs::path& governance_root, std::string_view spec);

// An ownsResources entry that is absolute or holds a ".." component is refused (pathOutsideRoot):
// entries are joined to the repositories and must stay inside them.
Result<TaskRepository> task_repository_on_disk(const TaskRequirement& requirement,
                                               const fs::path& governance_root,
                                               const std::vector<threads::Root>& governed_roots);

}  // namespace tarnwick::chain
