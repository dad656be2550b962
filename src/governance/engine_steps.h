// The engine steps of closing a delivered task: the checks, tests and index the close validates the
// governance worktree with, the task's owned resources, and marking it done; each run from the engine
// the thread's session found, as an argument vector, within the driver's time limit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tasks.h"

namespace tarnwick::governance {

namespace fs = std::filesystem;

// The program the steps start and the arguments that go before each step's own.
struct EngineInvocation {
    std::string program;
    std::vector<std::string> leading;
};

enum class EngineStep { check, test, index, owned, done };
std::string_view engine_step_name(EngineStep step);

struct EngineStepResult {
    // The command line as "quorrel <arguments>", then each stream's trimmed text on a line of its own.
    std::string output;
    std::optional<std::int32_t> exit_code;  // none: the engine did not start, or was stopped
    std::optional<std::vector<std::string>> owned_resources;  // step owned, on exit code 0
    std::optional<TaskStatusDocument> status;                 // step done, on exit code 0
};

// The step's arguments after the program and its leading ones.
std::vector<std::string> engine_step_arguments(EngineStep step, std::string_view task_id,
                                               const fs::path& folder);

// Runs one step in `folder` with no input. Never fails: a start failure, or a run the time limit
// (report_limit) or the output limit stopped, is an absent exit code with the reason in the output.
EngineStepResult run_engine_step(const EngineInvocation& engine, std::string_view task_id,
                                 const fs::path& folder, EngineStep step);

}  // namespace tarnwick::governance
