// What the plain-terminal commands reach: the terminal registry, the window shell (whether the
// opening window is still there), from the windows area the folder a window's project has, and from
// the threads area a thread's session folder.
// The assembly binds it once at start-up.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "shell/shell.h"
#include "term/dirs.h"
#include "term/registry.h"

namespace tarnwick::term {

struct Context {
    TerminalRegistry& terminals;
    shell::Shell& shell;
    // The folder of the window's project when it belongs to one that is open in this run; nothing
    // for a window without a project; the window registry's error for a label it does not hold.
    std::function<Result<std::optional<std::filesystem::path>>(std::string_view label)> window_project_folder;
    // A thread's session folder, from the threads area.
    ThreadFolderLookup thread_folder;
    // A thread's runs, from the runs area; unbound, a thread has none.
    std::function<std::vector<ThreadRun>(const std::string& thread_id)> thread_runs = {};
};

}  // namespace tarnwick::term
