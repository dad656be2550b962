// The engine's own answers about a thread's runs and profiles: the state view of a run, the last
// run of a thread's governed worktree, the engine's profiles and a profile check.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/command_call.h"
#include "core/command_index.h"
#include "runs/context.h"
#include "runs/engine_call.h"

namespace tarnwick::runs {

// The engine to ask: the declared one (drovikExeMissing when there is no file there), else the one
// found, else drovikExeUndeclared.
Result<std::string> resolve_drovik_exe();

// Whether the engine says the run ended, with which outcome and after how many iterations.
struct LastRun {
    bool resumable = true;
    std::optional<std::string> outcome;
    std::optional<std::uint64_t> iterations;
    std::optional<std::string> recorded_profile;
};
nlohmann::ordered_json last_run_json(const LastRun& last);
// The engine's `show <run folder> --json` about a run folder; none is an engine that is not there.
LastRun last_run_of(const std::optional<std::string>& engine, const std::filesystem::path& run_folder);

void drovik_state(app::CommandCall call, Context& ctx);
void drovik_last_run(app::CommandCall call, Context& ctx);
void drovik_run_exists(app::CommandCall call, Context& ctx);
void drovik_profiles(app::CommandCall call, Context& ctx);
void drovik_profile_check(app::CommandCall call, Context& ctx);
void drovik_profiles_file_read(app::CommandCall call, Context& ctx);
void drovik_profiles_file_save(app::CommandCall call, Context& ctx);

inline constexpr auto kStateCommands = std::to_array<app::CommandRow<Context>>({
    {"drovik_state", app::CommandMode::asynchronous, &drovik_state},
    {"drovik_last_run", app::CommandMode::asynchronous, &drovik_last_run},
    {"drovik_run_exists", app::CommandMode::asynchronous, &drovik_run_exists},
    {"drovik_profiles", app::CommandMode::asynchronous, &drovik_profiles},
    {"drovik_profile_check", app::CommandMode::asynchronous, &drovik_profile_check},
    {"drovik_profiles_file_read", app::CommandMode::asynchronous, &drovik_profiles_file_read},
    {"drovik_profiles_file_save", app::CommandMode::asynchronous, &drovik_profiles_file_save},
});

}  // namespace tarnwick::runs
