// The desktop's six commands of the mobile access: status, plan, on, off, pairing and revocation.
// Each may wait for the `tailscale` program, so each runs on the blocking pool. None is a phone's.
#pragma once

#include <array>
#include <memory>

#include "core/command_call.h"
#include "core/command_index.h"
#include "core/runtime.h"
#include "mobile/access.h"

namespace tarnwick::mobile {

struct Context {
    std::shared_ptr<MobileAccess>& access;
    app::Runtime& runtime;
};

// {} -> MobileAccessStatus
void mobile_access_status(app::CommandCall call, Context& ctx);
// {port?, httpsPort?} -> {command}
void mobile_access_plan(app::CommandCall call, Context& ctx);
// {port, httpsPort} -> MobileAccessStatus
void mobile_access_enable(app::CommandCall call, Context& ctx);
// {} -> MobileAccessStatus
void mobile_access_disable(app::CommandCall call, Context& ctx);
// {} -> {url, svg, expiresAt}
void mobile_pairing_start(app::CommandCall call, Context& ctx);
// {deviceId} -> MobileAccessStatus
void mobile_device_revoke(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"mobile_access_status", app::CommandMode::synchronous, &mobile_access_status},
    {"mobile_access_plan", app::CommandMode::synchronous, &mobile_access_plan},
    {"mobile_access_enable", app::CommandMode::synchronous, &mobile_access_enable},
    {"mobile_access_disable", app::CommandMode::synchronous, &mobile_access_disable},
    {"mobile_pairing_start", app::CommandMode::synchronous, &mobile_pairing_start},
    {"mobile_device_revoke", app::CommandMode::synchronous, &mobile_device_revoke},
});

}  // namespace tarnwick::mobile
