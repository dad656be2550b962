// The commands about the engine itself: the engine a thread's sessions see, whether the engine is
// usable here, and its installation with npm's output sent to the windows as it comes.
#pragma once

#include <array>
#include <functional>
#include <string_view>

#include "core/command_call.h"
#include "core/command_index.h"
#include "core/error.h"
#include "core/events.h"
#include "core/runtime.h"

namespace tarnwick::governance {

inline constexpr std::string_view kEngineInstallOutput = "engine_install_output";

struct EngineContext {
    app::Runtime& runtime;
    app::events::EmitEvent emit = app::events::app_events();
    // Succeeds when a thread has the id; threadNotFound (or the registry's error) otherwise.
    std::function<Result<void>(std::string_view thread_id)> thread_exists;
};

// {threadId} -> the thread's engine record, or null.
void thread_engine(app::CommandCall call, EngineContext& ctx);
// {} -> the engine's availability.
void engine_status(app::CommandCall call, EngineContext& ctx);
// {} -> what an install would run.
void engine_install_plan(app::CommandCall call, EngineContext& ctx);
// {elevated} -> the install's outcome; each output line goes out as engine_install_output.
void engine_install(app::CommandCall call, EngineContext& ctx);

inline constexpr auto kEngineCommands = std::to_array<app::CommandRow<EngineContext>>({
    {"thread_engine", app::CommandMode::asynchronous, &thread_engine},
    {"engine_status", app::CommandMode::asynchronous, &engine_status},
    {"engine_install_plan", app::CommandMode::asynchronous, &engine_install_plan},
    {"engine_install", app::CommandMode::asynchronous, &engine_install},
});

}  // namespace tarnwick::governance
