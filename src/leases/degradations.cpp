/*
 * Builds the fixed name lists for local and server work, and runs a check on a thread that may
 * outlast the caller's wait.
 */
#include "leases/degradations.h"

#include <future>
#include <memory>
#include <thread>

namespace tarnwick::leases {

std::vector<std::string> local_degradations(bool roles_served) {
    std::vector<std::string> names{"noConcurrency", "noAutomaticMachineRecovery", "noSharedVisibility"};
    if (!roles_served) names.emplace_back("noRoleInstructions");
    return names;
}

std::vector<std::string> server_degradations() {
    return {"noServerNoWork", "specificationLivesOnTheServer", "retryFromScratch",
            "undeclaredFindingsStayLocal", "noRoleInstructions"};
}

bool holds_within(std::function<bool()> check, std::chrono::milliseconds limit) {
    auto answer = std::make_shared<std::promise<bool>>();
    auto future = answer->get_future();
    try {
        // The thread shares the promise and owns `check`, so it can still store its answer after
        // the caller has left. Whatever `check` refers to must live that long too. A check that
        // throws counts as false.
        std::thread([answer, check = std::move(check)] {
            bool held = false;
            try {
                held = check();
            } catch (...) {
            }
            answer->set_value(held);
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return future.wait_for(limit) == std::future_status::ready && future.get();
}

}  // namespace tarnwick::leases
