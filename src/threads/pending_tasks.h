// The governance tasks still pending for the development a thread belongs to, asked of the maker's
// tool for each piece of work the development declares, with a note when the governance root's
// worktree is on another branch than the development declares for it.
#pragma once

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::threads {

// Which reports: the pending development tasks per piece (`tasks --pending --kind development`), or
// the task lists with their branch note (`tasks --id`).
enum class PendingForm { development_reports, task_lists };

// One report per piece the development declares (else per feature of the tasks on its governance
// branch): threadNotFound, rootMissing, governanceArtifactMissing, noHomeDir, or the tool's
// engineUnavailable / engineFailed.
Result<nlohmann::ordered_json> thread_pending_tasks(const std::filesystem::path& threads_folder,
                                                    const std::filesystem::path& developments_folder,
                                                    std::string_view thread_id,
                                                    PendingForm form = PendingForm::task_lists);

}  // namespace tarnwick::threads
