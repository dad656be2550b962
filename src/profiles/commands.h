// The launch-profile commands of the front end (and of the phone for profiles_list and
// launch_profile_choices), formalising with a profile's one-shot agent, the delegate instructions
// and the coordination rule. Each runs its body to the end as a task of the async runtime and
// reads its files afresh, but for prompt_formalize_stop, which only raises a flag and answers at once.
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "profiles/context.h"

namespace tarnwick::profiles {

void profiles_list(app::CommandCall call, Context& ctx);
void launch_profile_choices(app::CommandCall call, Context& ctx);
void profile_save(app::CommandCall call, Context& ctx);
void profile_delete(app::CommandCall call, Context& ctx);
void profiles_restore_defaults(app::CommandCall call, Context& ctx);
void mcp_integration_default_via(app::CommandCall call, Context& ctx);
void waiting_setup_check(app::CommandCall call, Context& ctx);
void waiting_setup_repair(app::CommandCall call, Context& ctx);
void prompt_formalize(app::CommandCall call, Context& ctx);
void prompt_formalize_stop(app::CommandCall call, Context& ctx);
void delegate_instructions(app::CommandCall call, Context& ctx);
// {threadId}: the coordination rule as a string for a thread whose project works on the stellwort
// server, else null; never fails once its argument is read.
void stellwort_rule(app::CommandCall call, Context& ctx);

// Start-up: installs and updates the shipped profiles. Never fails the start.
void seed_profiles(Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"profiles_list", app::CommandMode::asynchronous, &profiles_list},
    {"launch_profile_choices", app::CommandMode::asynchronous, &launch_profile_choices},
    {"profile_save", app::CommandMode::asynchronous, &profile_save},
    {"profile_delete", app::CommandMode::asynchronous, &profile_delete},
    {"profiles_restore_defaults", app::CommandMode::asynchronous, &profiles_restore_defaults},
    {"mcp_integration_default_via", app::CommandMode::asynchronous, &mcp_integration_default_via},
    {"waiting_setup_check", app::CommandMode::asynchronous, &waiting_setup_check},
    {"waiting_setup_repair", app::CommandMode::asynchronous, &waiting_setup_repair},
    // Holds its worker while the agent runs, up to 300 s.
    {"prompt_formalize", app::CommandMode::asynchronous, &prompt_formalize},
    {"prompt_formalize_stop", app::CommandMode::synchronous, &prompt_formalize_stop},
    {"delegate_instructions", app::CommandMode::asynchronous, &delegate_instructions},
    {"stellwort_rule", app::CommandMode::asynchronous, &stellwort_rule},
});

}  // namespace tarnwick::profiles
