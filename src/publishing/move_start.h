// The start of a move of a governance repository to the coordination server. The two slow checks
// (the served contract, up to 30 s, and `gh auth status`) run before the project registry's lock is
// taken; under it the root's state is checked again with their answers, so no other project command
// waits for the network.
#pragma once

#include <string_view>

#include "core/error.h"
#include "projects/governance_cache.h"
#include "projects/registry.h"
#include "projects/stellwort_move.h"

namespace tarnwick::publishing {

namespace fs = std::filesystem;

// The contract read with the coordination-server client (no credential sent), gh through run_gh.
projects::MoveServices move_services();

struct CheckedMove {
    fs::path root;
    projects::MovePlan plan;
};

// The checks of a move over the project's governance root. On success the root stays marked as
// moving until projects::release_move.
Result<CheckedMove> check_stellwort_move(projects::ProjectRegistry& projects, projects::Cache& governance,
                                         std::string_view project_id, std::string_view server_url,
                                         const projects::MoveServices& services);

}  // namespace tarnwick::publishing
