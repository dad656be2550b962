// The folders the workbench's own records use, which the version-control views must not remove:
// the roots of every stored thread and development, and the worktrees of live worker leases.
#pragma once

#include <filesystem>
#include <vector>

#include "core/error.h"

namespace tarnwick::threads {

// In this order: for each stored thread the folders of its roots (its development's when that is
// stored), for each stored development the folders of its roots, then the worktree of every lease of
// the worker folder whose owner instance is alive or cannot be told, or whose run left a record there
// (a kept lease). A missing store counts as empty and a record that does not read is logged and
// skipped; a store that cannot be listed is ioError, since an incomplete list would let a folder in
// use pass as unused.
Result<std::vector<std::filesystem::path>> collect_folders_in_use(
    const std::filesystem::path& developments_folder, const std::filesystem::path& threads_folder,
    const std::filesystem::path& worker_folder);
// The same over the maker's `developments` and `threads` folders and the data folder's `work`;
// empty when one of them cannot be resolved.
Result<std::vector<std::filesystem::path>> folders_in_use();

}  // namespace tarnwick::threads
