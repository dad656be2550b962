// The phone server: HTTP on 127.0.0.1 only (Tailscale Serve carries it to the tailnet over HTTPS),
// the health probe, command invocation for the allow-listed commands and the phone page's files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "mobile/access.h"

namespace tarnwick::mobile {

// The commands a phone may run, in their stored order; names compare byte for byte.
inline constexpr std::array<std::string_view, 19> kPhoneCommands = {
    "projects_list",  "tasks_load",         "task_read",          "task_add",      "task_edit",
    "task_priority",  "task_state",         "governance_model",   "profiles_list", "launch_profile_choices",
    "launch_sets",    "development_create", "development_launch", "task_realized", "threads_list",
    "questions_list", "question_answer",    "language_get",       "language_load"};
bool is_phone_command(std::string_view name);

// The embedded file a phone page path names: "/" is "mobile.html"; a key holding NUL, "%", "\" or a
// ".." segment gives nothing; the lookup tries the key, key + ".html", key + "/index.html"; and
// whatever has the desktop page's bytes gives nothing, so the desktop page never reaches a phone.
using AssetLookup = std::function<std::optional<PhoneAsset>(std::string_view key)>;
std::optional<PhoneAsset> phone_asset(std::string_view path, const AssetLookup& lookup);
// The lookup over the program's embedded asset table.
std::optional<PhoneAsset> embedded_phone_file(std::string_view key);

// Binds 127.0.0.1:`port` (0: any free port, for tests; the handle names the one bound) and serves
// on a thread of its own. A busy port is the answer, with nothing left running.
Result<std::unique_ptr<MobileServerHandle>> start_mobile_server(std::shared_ptr<MobileAccess> access,
                                                                std::uint16_t port);

}  // namespace tarnwick::mobile
