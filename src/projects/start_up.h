// The projects' step of the start-up hook: the projects open when the last run ended are open again.
#pragma once

#include <vector>

#include "projects/registry.h"

namespace tarnwick::projects {

// Restores the open projects into the registry and prints how many; a failure is logged and the
// registry stays as it was. Answers the reopened projects, whose windows the windows area opens.
// Their file defaults belong to the editor.
std::vector<MachineState> restore_projects_at_start_up(ProjectRegistry& registry);

}  // namespace tarnwick::projects
