// What the project commands reach: the project registry and the governance cache, and from the
// areas above it the threads that exist, the windows a project is shown in and the folders the
// threads and developments carry. The assembly binds it once at start-up.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "projects/governance_cache.h"
#include "projects/registry.h"
#include "projects/repositories.h"
#include "projects/summary.h"

namespace tarnwick::projects {

struct Context {
    ProjectRegistry& projects;
    Cache& governance;
    // The ids of the threads that exist, in the thread registry's order; poisoned when its list is.
    std::function<Result<std::vector<std::string>>()> known_thread_ids;
    // Succeeds when `label` is an application window the window registry holds; its error otherwise.
    std::function<Result<void>(std::string_view label)> check_window;
    // Closes the project shown in the window `label` (projectLive unless `confirm_live`), then
    // settles that window.
    std::function<Result<void>(std::string_view label, std::string_view project_id, bool confirm_live)>
        close_in_window;
    // Opens the folder's project from the window `label` and places it: the window that shows it
    // already, the calling one, or a new one. {outcome, project}.
    std::function<Result<nlohmann::ordered_json>(std::string_view label, const std::filesystem::path& root)>
        open_in_window;
    // Shows a project just created: in the calling window, or with `new_window` in a new one.
    std::function<Result<void>(std::string_view label, const ProjectSummary& project, bool new_window)>
        show_new_project;
    // Sets the title of the window that shows the project, if one does; failures are logged.
    std::function<void(std::string_view project_id, std::string_view name)> retitle_window;
    // Ends the plain terminals of the window that shows the project; failures are logged.
    std::function<void(std::string_view project_id)> end_window_terminals;
    // The folders of the repositories already carried.
    KnownPaths known_paths;
    // Creates the `bootstrap` thread at the project's root with the launch profile; its record.
    std::function<Result<nlohmann::ordered_json>(
        std::string_view project_id, const std::filesystem::path& root, std::string_view agent_profile_id)>
        create_bootstrap_thread;
    // Told after a folder's trust changed, so what reads a project's settings by its trust reads them
    // again (the language servers of that folder take their definitions anew).
    std::function<void(const std::filesystem::path& folder)> trust_changed;
};

}  // namespace tarnwick::projects
