// What the retake commands and their workers reach: the run registry, the threads, the retakes
// under way, the chain start (for the relaunch), the agent sessions (for the proposals) and the
// event sender. The assembly binds it once; the workers keep a pointer to it, so it lives as long as
// the application.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "chain/context.h"
#include "core/events.h"
#include "engine/launch_plans.h"
#include "retakes/registry.h"
#include "runs/registry.h"
#include "sessions/context.h"
#include "threads/registry.h"

namespace tarnwick::retakes {

struct Context {
    runs::RunRegistry& runs;
    threads::ThreadRegistry& threads;
    std::shared_ptr<Registry> retakes;
    chain::Context& chain;
    sessions::Context& sessions;
    app::events::EmitEvent emit = app::events::app_events();
    // The agent profiles the application ships (none: M-5 cannot be done).
    std::function<std::optional<std::filesystem::path>()> shipped_agents;
    // How a question is waited for: one poll per pause, at most the limit.
    std::chrono::milliseconds question_poll{250};
    std::chrono::milliseconds question_limit{std::chrono::hours(1)};
};

}  // namespace tarnwick::retakes
