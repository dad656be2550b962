#include "projects/start_up.h"

#include <cstdio>
#include <string>

#include "projects/log.h"

namespace tarnwick::projects {

std::vector<MachineState> restore_projects_at_start_up(ProjectRegistry& registry) {
    // The editor's `general.reopenLastProject` setting turns reopening off; until the editor settings
    // are read here, reopening keeps its default, on.
    constexpr bool reopen = true;
    auto restored = restore_open_projects(registry, reopen);
    std::vector<MachineState> reopened;
    if (!restored) {
        log_error("[projects] could not restore what was open: " + restored.error().message());
    } else {
        reopened = std::move(*restored);
    }
    if (!reopened.empty()) {
        std::printf("[projects] restored %zu open project(s)\n", reopened.size());
        std::fflush(stdout);
    }
    return reopened;
}

}  // namespace tarnwick::projects
