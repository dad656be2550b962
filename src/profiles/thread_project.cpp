/*
 * Finds a thread's project by walking the stored project states, and lists a project's folders
 * from its project file; failures in reading become an absent or shorter answer, not an error.
 */
#include "profiles/thread_project.h"

#include <algorithm>

#include "projects/project_file.h"

namespace tarnwick::profiles {

std::optional<projects::MachineState> project_state_of_thread(std::string_view thread_id) {
    auto states = projects::list_project_states();
    if (!states) return std::nullopt;
    for (auto& state : *states)
        if (std::ranges::find(state.thread_ids, thread_id) != state.thread_ids.end()) return std::move(state);
    return std::nullopt;
}

std::vector<std::filesystem::path> project_state_roots(const projects::MachineState& state) {
    const std::filesystem::path root = state.root;
    std::vector<std::filesystem::path> roots{root};
    // An unreadable project file leaves the root alone in the list.
    if (auto declared = projects::read_project_file(root))
        for (const auto& external : declared->externals)
            roots.push_back(projects::resolve_declared_path(root, external.path));
    return roots;
}

}  // namespace tarnwick::profiles
