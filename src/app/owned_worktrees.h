// The worktree folders the workbench's own records use, which the version-control views must not
// remove: the roots of every stored thread and development, and the worktrees of live worker leases.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "core/error.h"

namespace tarnwick::app {

// The worktrees of the worker leases kept under the data folder's `work` folder whose owner instance
// is not known to be gone.
using LeaseWorktrees = std::function<Result<std::vector<std::filesystem::path>>(const std::filesystem::path& work)>;

// The worktree of every lease in the folder whose owner instance is alive (or cannot be told), or
// whose run left a record there (a kept lease); a dead owner's lease without a record holds nothing.
// A lease file that does not read is logged and skipped; ioError when the folder cannot be listed.
Result<std::vector<std::filesystem::path>> lease_worktrees(const std::filesystem::path& work);

// In this order: for each stored thread the folders of its roots (its development's when that is
// stored), for each stored development the folders of its roots, then the leases' worktrees. A store
// that is missing counts as empty and a record that does not read is logged and skipped; a store that
// cannot be listed is ioError, since an incomplete list would let a folder in use pass as unused.
Result<std::vector<std::filesystem::path>> owned_worktree_paths_in(const std::filesystem::path& threads_folder,
                                                                   const std::filesystem::path& developments_folder,
                                                                   const std::filesystem::path& work_folder,
                                                                   const LeaseWorktrees& leases);
// The same over the maker's `threads` and `developments` folders and the data folder's `work`;
// empty when one of them cannot be resolved.
Result<std::vector<std::filesystem::path>> owned_worktree_paths(const LeaseWorktrees& leases);

}  // namespace tarnwick::app
