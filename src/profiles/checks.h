// The checks a launch profile must pass besides reading: two on every load (start-up screen, session
// settings), nine in order before a save. Each passes or answers profileInvalid with the id it is
// given and one message, in the language the user sees it in.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "profiles/profile.h"

namespace tarnwick::profiles {

namespace fs = std::filesystem;

Result<void> check_instructions_arg(std::string_view id, const AgentProfile& profile);
Result<void> check_transcript(std::string_view id, const AgentProfile& profile);
Result<void> check_one_shot_prompt_arg(std::string_view id, const AgentProfile& profile);
Result<void> check_startup_screen(std::string_view id, const AgentProfile& profile);
// Also logs (never fails) when `sessionStatus.file` would leave the thread's root.
Result<void> check_session_settings(std::string_view id, const AgentProfile& profile);
Result<void> check_graph_server(std::string_view id, const AgentProfile& profile);
Result<void> check_mcp_vehicle(std::string_view id, const AgentProfile& profile);
Result<void> check_waiting_setup_steps(std::string_view id, const AgentProfile& profile);
Result<void> check_mcp_global_steps(std::string_view id, const AgentProfile& profile);

// The checks of every load, in order: start-up screen, session settings.
Result<void> run_load_checks(std::string_view id, const AgentProfile& profile);
// The nine checks of a save, in order; the first failure ends them.
Result<void> run_save_checks(std::string_view id, const AgentProfile& profile);

// The place inside `home` that `text` names: "~", or "~/" or "~\" followed by plain components
// ("." skipped); nothing for any other text (a root, a drive, ".." anywhere).
std::optional<fs::path> home_relative_path(const fs::path& home, std::string_view text);

// Whether a path text stays inside the folder it is relative to: not empty, not absolute, no root,
// drive or ".." part.
bool stays_inside(std::string_view text);

// The slug of a name (lower-case ASCII letters and digits, "-" between runs), at most 100
// characters; invalidThreadName when nothing is left or it is a name Windows reserves.
Result<std::string> thread_name_slug(std::string_view name);

}  // namespace tarnwick::profiles
