/*
 * Answers the front end's commands for the MCP switch and for registering the server with a
 * profile's agents. Each command reads its arguments from the call and answers through it; the
 * profile commands leave the work to a helper that returns a Result, so a failure travels to the
 * answer the same way as a value. Status, test and apply combine the stored profile with a fresh
 * McpWorld from gather_world, while preview needs only the home folder and the server path.
 */
#include "mcp_integration/commands.h"

#include <algorithm>

#include "core/try.h"
#include "mcp_integration/global.h"
#include "profiles/store.h"
#include "sessions/launch.h"

namespace tarnwick::mcp_integration {

namespace {

// Holds `ctx` by reference, so the probe must not outlive it. The server path is worked out when
// the probe runs, not when it is made.
SwitchProbe local_probe(Context& ctx) {
    return [&ctx] { return probe_local_mcp_server(mcp_server_path(ctx.program_dir())); };
}

Result<nlohmann::ordered_json> status_of(Context& ctx, std::string_view id) {
    const auto profile = TRY(profiles::read_agent_profile(id));
    return compute_mcp_status(profile, TRY(gather_world(ctx)));
}

Result<nlohmann::ordered_json> test_of(Context& ctx, std::string_view id) {
    const auto profile = TRY(profiles::read_agent_profile(id));
    const auto world = TRY(gather_world(ctx));
    // Failures returned as a Result pass through unchanged; the catch is for exceptions from the
    // run or its conversion, which become an io_error with their text.
    try {
        return to_json(TRY(run_mcp_integration_test(profile, world)));
    } catch (const std::exception& failure) {
        return std::unexpected(errors::io_error(failure.what()));
    }
}

Result<nlohmann::ordered_json> preview_of(Context& ctx, std::string_view id) {
    const auto profile = TRY(profiles::read_agent_profile(id));
    const auto home = home_folder();
    if (!home) return std::unexpected(errors::no_home_dir());
    const auto server = mcp_server_path(ctx.program_dir());
    // Without a server path there is nothing to register, so this stops before any steps are
    // computed. The `file` detail carries the profile id, as no configuration file has been chosen
    // yet.
    if (!server)
        return std::unexpected(errors::mcp_registration_failure(McpRegistrationFailure{
            "mcp_global_step_failed",
            "no se pudo registrar el servidor en " + std::string(id) +
                ": la ruta del servidor es desconocida",
            {{"file", std::string(id)}, {"reason", "la ruta del servidor es desconocida"}}}));
    return to_json(TRY(preview_mcp_global(profile, *server, *home)));
}

Result<nlohmann::ordered_json> apply_of(Context& ctx, std::string_view id, std::string_view hash) {
    const auto profile = TRY(profiles::read_agent_profile(id));
    return apply_mcp_global(profile, hash, TRY(gather_world(ctx)));
}

}  // namespace

Result<McpWorld> gather_world(Context& ctx) {
    McpWorld world;
    for (const auto& thread : TRY(ctx.threads.list_threads()))
        world.threads.emplace_back(thread.id, thread.agent_profile_id);
    world.live_sessions = ctx.sessions.ids();
    std::ranges::sort(world.live_sessions);
    world.session_starts = sessions::session_start_times();
    // An unknown server path is no failure here, unlike in preview_of: the world is still returned
    // and its reader has to handle the gap.
    world.server = mcp_server_path(ctx.program_dir());
    return world;
}

void mcp_status(app::CommandCall call, Context&) { call.answer(to_json(mcp_switch_snapshot())); }

void mcp_set_enabled(app::CommandCall call, Context& ctx) {
    const auto enabled = TRY_ARG(call, required<bool>("enabled"));
    // Declared outside the try so that the normal path and the catch both end in the single answer
    // below.
    McpSwitchStatus status;
    try {
        status = mcp_set_enabled_task(enabled, local_probe(ctx));
    } catch (const std::exception& failure) {
        // The work broke off: the answer still says the switch is not usable, and why.
        status = {.state = McpSwitchState::unavailable,
                  .reason = McpProbeFailure{McpProbeCode::spawn_failed, std::string(kServerFileName),
                                            failure.what()}};
    }
    call.answer(to_json(status));
}

void mcp_integration_status(app::CommandCall call, Context& ctx) {
    const auto id = TRY_ARG(call, required<std::string>("profile"));
    call.answer(status_of(ctx, id));
}

void mcp_integration_test(app::CommandCall call, Context& ctx) {
    const auto id = TRY_ARG(call, required<std::string>("profile"));
    call.answer(test_of(ctx, id));
}

void mcp_global_preview(app::CommandCall call, Context& ctx) {
    const auto id = TRY_ARG(call, required<std::string>("profile"));
    call.answer(preview_of(ctx, id));
}

void mcp_global_apply(app::CommandCall call, Context& ctx) {
    const auto id = TRY_ARG(call, required<std::string>("profile"));
    const auto hash = TRY_ARG(call, required<std::string>("previewHash"));
    call.answer(apply_of(ctx, id, hash));
}

}  // namespace tarnwick::mcp_integration
