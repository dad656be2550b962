// The task chain commands the front end calls: start a governed task's chain run, preview where it
// would run, and ask which of a task's repositories are ready for one. Each runs on the async runtime.
#pragma once

#include <array>

#include "chain/context.h"
#include "chain/worker_commands.h"
#include "core/command_call.h"
#include "core/command_index.h"
#include "threads/developments/development_requests.h"

namespace tarnwick::chain {

void task_chain_start(app::CommandCall call, Context& ctx);
void task_chain_target(app::CommandCall call, Context& ctx);
void task_chain_repositories(app::CommandCall call, Context& ctx);
void task_development_thread(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"task_chain_start", app::CommandMode::asynchronous, &task_chain_start},
    {"task_chain_target", app::CommandMode::asynchronous, &task_chain_target},
    {"task_chain_repositories", app::CommandMode::asynchronous, &task_chain_repositories},
    {"task_development_thread", app::CommandMode::asynchronous, &task_development_thread},
    {"worker_lease_release", app::CommandMode::asynchronous, &worker_lease_release},
    {"worker_degradations", app::CommandMode::asynchronous, &worker_degradations},
});

}  // namespace tarnwick::chain

namespace tarnwick::app {

template <>
struct ArgDecoder<threads::CallerInstructions> {
    static Result<threads::CallerInstructions> decode(const nlohmann::json& value, std::string_view) {
        return threads::read_caller_instructions(value);
    }
};

}  // namespace tarnwick::app
