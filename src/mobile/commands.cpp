/*
 * Connects the desktop's mobile access commands to the lifecycle functions that do the work. A
 * handler reads and checks its arguments first, then gives the call to off_the_fast_path, which
 * runs the lifecycle function on the blocking pool and answers from there. A port that fails its
 * check ends the handler before anything is scheduled.
 */
#include "mobile/commands.h"

#include "mobile/lifecycle.h"

namespace tarnwick::mobile {

namespace {

// Port arguments are what the framework reads as 16-bit integers, and not 0, which would bind any
// free port and publish one nobody chose. False when the call was rejected for one.
bool ports_usable(app::CommandCall& call, std::optional<std::uint16_t> port,
                  std::optional<std::uint16_t> https_port) {
    // An absent port compares unequal to 0 and passes, so the same check serves the optional ports
    // of the plan and the required ones of enabling. `port` comes first, and only the first 0
    // found is reported.
    for (auto [key, value] : {std::pair{"port", port}, std::pair{"httpsPort", https_port}}) {
        if (value != std::uint16_t{0}) continue;
        call.reject_text("invalid args `" + std::string(key) + "` for command `" + call.name() +
                         "`: invalid value: integer `0`, expected a port from 1 to 65535");
        return false;
    }
    return true;
}

// Runs `work` with the access on the blocking pool and answers its result.
template <class Work>
void off_the_fast_path(app::CommandCall call, Context& ctx, Work work) {
    // The task holds its own copy of the shared pointer, so the access lives until the answer is
    // given, even if the context's pointer has been replaced by then.
    ctx.runtime.spawn_blocking([call = std::move(call), access = ctx.access,
                                work = std::move(work)]() mutable { call.answer(work(*access)); });
}

}  // namespace

void mobile_access_status(app::CommandCall call, Context& ctx) {
    off_the_fast_path(std::move(call), ctx, [](MobileAccess& access) { return access_status(access); });
}

void mobile_access_plan(app::CommandCall call, Context& ctx) {
    const auto port = TRY_ARG(call, optional<std::uint16_t>("port"));
    const auto https_port = TRY_ARG(call, optional<std::uint16_t>("httpsPort"));
    if (!ports_usable(call, port, https_port)) return;
    // The ports are captured by value because the handler may have returned before the pool runs
    // this.
    off_the_fast_path(std::move(call), ctx,
                      [=](MobileAccess& access) { return access_plan(access, port, https_port); });
}

void mobile_access_enable(app::CommandCall call, Context& ctx) {
    const auto port = TRY_ARG(call, required<std::uint16_t>("port"));
    const auto https_port = TRY_ARG(call, required<std::uint16_t>("httpsPort"));
    if (!ports_usable(call, port, https_port)) return;
    off_the_fast_path(std::move(call), ctx,
                      [=](MobileAccess& access) { return enable_access(access, port, https_port); });
}

void mobile_access_disable(app::CommandCall call, Context& ctx) {
    off_the_fast_path(std::move(call), ctx, [](MobileAccess& access) { return disable_access(access); });
}

void mobile_pairing_start(app::CommandCall call, Context& ctx) {
    off_the_fast_path(std::move(call), ctx, [](MobileAccess& access) { return start_pairing(access); });
}

void mobile_device_revoke(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("deviceId"));
    off_the_fast_path(std::move(call), ctx,
                      [id = std::move(id)](MobileAccess& access) { return revoke_device(access, id); });
}

}  // namespace tarnwick::mobile
