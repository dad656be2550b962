// The retake commands the front end calls: diagnose a stopped run, start its retake, and answer a
// retake's question. Each runs on the async runtime.
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "retakes/context.h"

namespace tarnwick::retakes {

// {ordinal}: the diagnosis.
void retake_diagnose(app::CommandCall call, Context& ctx);
// {ordinal, origin, profile?}: {id, state "reparando"}.
void retake_start(app::CommandCall call, Context& ctx);
// {id, text, choice?}: null once the answer is recorded.
void retake_answer(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"retake_diagnose", app::CommandMode::asynchronous, &retake_diagnose},
    {"retake_start", app::CommandMode::asynchronous, &retake_start},
    {"retake_answer", app::CommandMode::asynchronous, &retake_answer},
});

}  // namespace tarnwick::retakes
