// The projects' step of the start-up hook: the projects open when the last run ended are open again.
#pragma once

#include "app/application.h"

namespace tarnwick::projects {

// Restores the open projects into the registry and prints how many; a failure is logged and the
// registry stays as it was; then their windows are opened. Their file defaults belong to the editor.
void restore_projects_at_start_up(app::App& app);

}  // namespace tarnwick::projects
