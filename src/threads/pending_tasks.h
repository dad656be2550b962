// The governance tasks still pending for the development a thread belongs to, asked of the maker's
// tool for each piece of work the development declares, with a note when the governance root's
// worktree is on another branch than the development declares for it.
#pragma once

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::threads {

// The array of {artifact, empty, root, tasks, offBranch}: threadNotFound, rootMissing,
// governanceArtifactMissing, noHomeDir, or the tool's engineUnavailable / engineFailed.
Result<nlohmann::ordered_json> thread_pending_tasks(const std::filesystem::path& threads_folder,
                                                    const std::filesystem::path& developments_folder,
                                                    std::string_view thread_id);

}  // namespace tarnwick::threads
