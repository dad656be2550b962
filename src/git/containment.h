// Whether a repository's git folders stay where the repository is. A `.git` file names its git
// folder anywhere, and core.worktree its work tree, so a folder that looks like a repository can
// send every write git makes (branches, worktree registrations, the index) into another one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tarnwick::git {

namespace fs = std::filesystem;

// Why git working in `repo` would write outside it, or none. The work tree must be `repo` itself;
// the git folder and the common folder must lie in it, unless the git folder is a registered
// worktree of its common folder whose back link names this checkout (`git worktree add` made it),
// or a submodule's folder under the `.git/modules` of a folder that holds `repo`. A folder git
// cannot read as a repository gives none (its callers refuse it as such).
std::optional<std::string> git_folders_outside(const fs::path& repo);
// The same judgement of the folders git named for `repo` (its work tree, git folder and common
// folder), however they were read.
std::optional<std::string> git_folders_outside(const fs::path& repo, const fs::path& work_tree,
                                               const fs::path& git_folder, const fs::path& common_folder);

// The nearest folder from `folder` upwards that holds a `.git`, or none.
std::optional<fs::path> folder_holding_git(const fs::path& folder);

// The same question for a folder in a repository: asked of the nearest folder from it upwards that
// holds a `.git`, so a folder below a repository's top is judged by that repository.
std::optional<std::string> git_writes_outside(const fs::path& folder);

// Every step that writes through git in a folder asks this first: a gitError "<what>: <cause>" when
// git_writes_outside names a cause.
Result<void> refuse_writes_outside(const fs::path& folder, std::string_view what);

}  // namespace tarnwick::git
