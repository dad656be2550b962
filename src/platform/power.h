// Keeping the system awake: a systemd-logind "sleep:idle" inhibitor held for as long as the
// request lives. Where no system bus or no logind answers, the request holds nothing and says so in
// the error log (the machine may then sleep).
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tarnwick::platform {

class PowerRequest {
public:
    virtual ~PowerRequest() = default;
    // True when an inhibitor is actually held (false for the logged no-op).
    virtual bool holds_inhibitor() const = 0;
};

// The held request, or why the system refused it (platformRefused, the system's words its message).
using PowerResult = Result<std::unique_ptr<PowerRequest>>;

// Asks logind on the system bus for a blocking "sleep:idle" inhibitor naming `who` and `why`.
PowerResult take_power_request(std::string_view who, std::string_view why);

}  // namespace tarnwick::platform
