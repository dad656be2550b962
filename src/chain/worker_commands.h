// The worker's two commands: the user's release of a kept lease, and the degradations of the way a
// project's work is done, which the chain confirmation lists.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chain/context.h"
#include "core/command_call.h"
#include "core/error.h"

namespace tarnwick::chain {

// The lease of the worktree in <data folder>/work released; chainLeaseLive while its owner lives.
Result<void> worker_lease_release(const std::filesystem::path& worktree);

// The server's five names for a governance root whose work lives on the server; else the three
// local ones, and noRoleInstructions when a role of the thread is not served within ten seconds.
std::vector<std::string> worker_degradations(const std::optional<std::string>& governance,
                                             const std::optional<std::string>& thread);

void worker_lease_release(app::CommandCall call, Context& ctx);
void worker_degradations(app::CommandCall call, Context& ctx);

}  // namespace tarnwick::chain
