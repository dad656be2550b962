// Mobile access switched on and off: the checks of Tailscale before turning on, publishing the phone
// server with Tailscale Serve (and rolling back what a failed step left), the status the desktop
// shows, the restore at start-up, the Funnel watch and the closing at exit.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "mobile/access.h"

namespace tarnwick::mobile {

inline constexpr std::chrono::milliseconds kFunnelWatchEvery = std::chrono::seconds(60);

// {state, reason?, port, httpsPort, url?, tailscale: {cli, running, dnsName?, https, funnel,
// serveConflict?}, devices: [{id, name, createdAt, lastUsedAt?, revoked}]}; never fails.
nlohmann::ordered_json access_status(MobileAccess& access);
// {command: the four arguments turning on passes to `tailscale`}, after the checks turning on makes;
// a port not given is the stored one. Changes nothing.
Result<nlohmann::ordered_json> access_plan(MobileAccess& access, std::optional<std::uint16_t> port,
                                           std::optional<std::uint16_t> https_port);
// Turn on with the two ports (off first when on with others), or off; both answer the status.
Result<nlohmann::ordered_json> enable_access(MobileAccess& access, std::uint16_t port,
                                             std::uint16_t https_port);
Result<nlohmann::ordered_json> disable_access(MobileAccess& access);
// {url, svg, expiresAt}: a new one-time code under the access's address; mobileAccessOff when off.
Result<nlohmann::ordered_json> start_pairing(MobileAccess& access);
// Revokes a device and answers the status.
Result<nlohmann::ordered_json> revoke_device(MobileAccess& access, std::string_view id);

// Start-up: keeps the listener, turns the access on in "mobile-startup" when the stored switch is on,
// and checks for a Funnel every `watch_every` in "mobile-funnel-watch" while the access exists.
void start_mobile_access(const std::shared_ptr<MobileAccess>& access, std::function<void()> listener,
                         std::chrono::milliseconds watch_every = kFunnelWatchEvery);
// One watch tick: a Funnel on the HTTPS port turns the access off with the reason "funnel".
void check_funnel(MobileAccess& access);
// Exit: removes our Serve entry and stops the server, keeping the stored switch for the next start.
void close_at_exit(MobileAccess& access);

}  // namespace tarnwick::mobile
