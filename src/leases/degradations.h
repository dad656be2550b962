// The degradations: short names of what the current way of working cannot do, which the front end
// lists before a chain run and a delivery records in its work report.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tarnwick::leases {

// noConcurrency, noAutomaticMachineRecovery, noSharedVisibility, then noRoleInstructions unless every
// role's instruction document was served.
std::vector<std::string> local_degradations(bool roles_served);
// noServerNoWork, specificationLivesOnTheServer, retryFromScratch, undeclaredFindingsStayLocal,
// noRoleInstructions.
std::vector<std::string> server_degradations();

// Runs `check` on a thread of its own and answers its answer when it comes within `limit`, else
// false (the late answer is dropped).
bool holds_within(std::function<bool()> check, std::chrono::milliseconds limit);

}  // namespace tarnwick::leases
