// The project a thread belongs to, as the stored project states say: the first state, in the order
// the store lists them, whose threads name it. What an agent of the thread is handed depends on it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "projects/state_store.h"

namespace tarnwick::profiles {

// None when no state lists the thread or the states cannot be listed.
std::optional<projects::MachineState> project_state_of_thread(std::string_view thread_id);

// The project's folder, then the folders its project file names (relative ones joined to it).
std::vector<std::filesystem::path> project_state_roots(const projects::MachineState& state);

}  // namespace tarnwick::profiles
