/*
 * Chooses folders from sources the caller supplies: a thread's own folder before the project's,
 * and for runs the lowest ordinal of the right kind.
 */
#include "term/dirs.h"

#include <algorithm>

#include "core/try.h"
#include "term/errors.h"
#include "term/utf8.h"

namespace tarnwick::term {

Result<std::string> terminal_start_dir(const std::optional<std::string>& thread_id,
                                       const StartDirSources& sources) {
    if (thread_id) {
        auto folder = sources.thread_folder(*thread_id);
        if (folder) return path_text_lossy(*folder);
        // Only a missing thread or folder falls through to the project; other errors reach the
        // caller.
        if (folder.error().kind() != ErrorKind::console_no_thread) return std::unexpected(folder.error());
    }
    auto project = TRY(sources.window_project_folder());
    if (project) return path_text_lossy(*project);
    return std::unexpected(errors::term_failed("the window has no Project to start a terminal in"));
}

std::optional<std::string> terminal_run_dir(std::vector<ThreadRun> runs) {
    // Sorts its own copy. With drovik runs at ordinals 3 and 2 and a test run at 1, the root of 2
    // is answered.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const ThreadRun& a, const ThreadRun& b) { return a.ordinal < b.ordinal; });
    for (const auto& run : runs) {
        if (run.kind == "drovik") return path_text_lossy(run.root);
    }
    return std::nullopt;
}

}  // namespace tarnwick::term
