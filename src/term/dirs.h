// The folders a new terminal of a window starts in, and the folder of a thread's engine runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace tarnwick::term {

// The session folder of a thread; consoleNoThread when there is no such thread or no folder.
using ThreadFolderLookup = std::function<Result<std::filesystem::path>(const std::string& thread_id)>;

struct StartDirSources {
    ThreadFolderLookup thread_folder;
    // The folder of the calling window's project when it belongs to one that is open, none
    // otherwise; windowFailed for a window that is not known.
    std::function<Result<std::optional<std::filesystem::path>>()> window_project_folder;
};

// The thread's folder when it has one, else the window's open project's folder, else termFailed.
Result<std::string> terminal_start_dir(const std::optional<std::string>& thread_id,
                                       const StartDirSources& sources);

struct ThreadRun {
    std::uint64_t ordinal = 0;
    std::string kind;  // "test" or "drovik"
    std::filesystem::path root;
};

// The root folder of the thread's first drovik run by ordinal, or none.
std::optional<std::string> terminal_run_dir(std::vector<ThreadRun> runs);

}  // namespace tarnwick::term
