/*
 * Answers the launch-profile commands: a handler reads its named arguments from the call, runs one
 * profile operation and hands the outcome to `call.answer`. No state is kept here; what outlives a
 * call comes through Context, such as the thread registry, the formalising slot and the shell
 * whose resource folder leads to the shipped profiles. Some handlers share their name with the
 * operation they call, and the argument types decide which overload runs.
 */
#include "profiles/commands.h"

#include "core/events.h"
#include "profiles/delegate.h"
#include "profiles/formalize.h"
#include "profiles/operations.h"
#include "profiles/setup_steps.h"
#include "profiles/stellwort_rule.h"
#include "profiles/store.h"

namespace tarnwick::profiles {

namespace {

// The list as compact profiles, byte for byte as a profile's digest is taken.
Result<nlohmann::ordered_json> list_answer() {
    auto profiles = list_agent_profiles();
    if (!profiles) return std::unexpected(profiles.error());
    // Starting from an explicit array makes an empty list answer [], where a default-built JSON
    // value would answer null.
    auto out = nlohmann::ordered_json::array();
    for (const auto& profile : *profiles) out.push_back(to_json(profile));
    return out;
}

}  // namespace

void profiles_list(app::CommandCall call, Context&) { call.answer(list_answer()); }

void launch_profile_choices(app::CommandCall call, Context&) {
    const auto roles = TRY_ARG(call, required<std::vector<std::string>>("roles"));
    call.answer(profiles::launch_profile_choices(roles));
}

void profile_save(app::CommandCall call, Context& ctx) {
    const auto profile = TRY_ARG(call, required<AgentProfile>("profile"));
    call.answer(save_profile(ctx.threads, profile));
}

void profile_delete(app::CommandCall call, Context& ctx) {
    const auto id = TRY_ARG(call, required<std::string>("id"));
    call.answer(delete_profile(ctx.threads, app::events::app_events(), id));
}

void profiles_restore_defaults(app::CommandCall call, Context& ctx) {
    call.answer(restore_default_profiles(shipped_profiles_dir(ctx.shell.resource_dir())));
}

void mcp_integration_default_via(app::CommandCall call, Context& ctx) {
    const auto id = TRY_ARG(call, required<std::string>("profile"));
    const Result<McpDefaultVia> via = mcp_default_via(id, shipped_profiles_dir(ctx.shell.resource_dir()));
    call.answer(via);
}

// The whole profile comes with the call, not just an id, so a draft that was never saved can be
// checked too.
void waiting_setup_check(app::CommandCall call, Context& ctx) {
    const auto profile = TRY_ARG(call, required<AgentProfile>("profile"));
    call.answer(waiting_setup_check_of(profile, shipped_profiles_dir(ctx.shell.resource_dir())));
}

void waiting_setup_repair(app::CommandCall call, Context& ctx) {
    const auto profile = TRY_ARG(call, required<AgentProfile>("profile"));
    call.answer(waiting_setup_repair_of(profile, shipped_profiles_dir(ctx.shell.resource_dir())));
}

void prompt_formalize(app::CommandCall call, Context& ctx) {
    const auto profile_id = TRY_ARG(call, required<std::string>("profileId"));
    const auto text = TRY_ARG(call, required<std::string>("text"));
    auto title = TRY_ARG(call, optional<std::string>("title"));
    auto project = TRY_ARG(call, optional<std::string>("project"));
    // Title and project have the same type, so swapping them here would still compile and only
    // mislabel the context lines in the agent's prompt.
    auto rewritten =
        profiles::prompt_formalize(ctx.formalizing, profile_id, text, std::move(title), std::move(project));
    // Success is answered as an object and failure as an error, so the error is rewrapped in a
    // Result<void> that serves only to carry it. A rewritten text "Fix it" is answered as {"text":
    // "Fix it"}.
    if (!rewritten) return call.answer(Result<void>(std::unexpected(rewritten.error())));
    call.answer(nlohmann::ordered_json{{"text", *rewritten}});
}

void prompt_formalize_stop(app::CommandCall call, Context& ctx) {
    // False means that no run held the slot. True means that the flag was raised, not that the
    // agent has already ended.
    call.answer(nlohmann::ordered_json{{"stopped", ctx.formalizing.stop()}});
}

void delegate_instructions(app::CommandCall call, Context&) {
    const auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    call.answer(profiles::delegate_instructions(thread_id));
}

void stellwort_rule(app::CommandCall call, Context&) {
    const auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    const auto rule = stellwort_rule_for(thread_id);
    call.answer(rule ? std::optional<std::string>(*rule) : std::nullopt);
}

void seed_profiles(Context& ctx) { seed_shipped_profiles(shipped_profiles_dir(ctx.shell.resource_dir())); }

}  // namespace tarnwick::profiles
