/*
 * Decides from three switches whether the machine should be kept awake, and takes or drops a
 * single power request to match. Each setter goes through one locked step that stores the input
 * and then re-evaluates the whole state, so the order in which the inputs arrive doesn't matter.
 */
#include "machine/keep_awake.h"

#include <string>

#include "core/error_log.h"

namespace tarnwick::machine {

void Vigil::set_enabled(bool enabled) { set(&State::enabled, enabled); }
void Vigil::set_runs(bool runs) { set(&State::runs, runs); }
void Vigil::set_pilot(bool pilot) { set(&State::pilot, pilot); }

bool Vigil::holds_request() {
    auto guard = lock_.lock();
    return guard && state_.request != nullptr;
}

// The member pointer selects which input to store. Storing and refreshing happen under one lock,
// so no other setter can act on a half-applied change.
void Vigil::set(bool State::*input, bool value) {
    auto guard = lock_.lock();
    if (!guard) return;
    state_.*input = value;
    refresh(state_);
}

void Vigil::refresh(State& state) {
    if (!state.enabled) return release(state, "switch off");
    if (!state.runs && !state.pilot) return release(state, "idle");
    // Already held: when runs end while the pilot is still active, the same request carries on and
    // nothing is logged.
    if (state.request) return;
    platform::PowerResult taken =
        take_ ? take_() : std::unexpected(errors::platform_refused("no power requests here"));
    if (!taken) {
        // Left absent, so the next change of any input tries again.
        log_("vigil: not taken: " + taken.error().message());
        return;
    }
    state.request = std::move(*taken);
    log_(std::string("vigil: taken (") + (state.runs ? "runs" : "pilot") + ")");
}

void Vigil::release(State& state, std::string_view cause) {
    // Without a request there is nothing to drop, so repeated idle changes write no log lines.
    if (!state.request) return;
    state.request.reset();
    log_("vigil: released (" + std::string(cause) + ")");
}

// Built on the first call; the language makes that initialization happen once even when threads
// race for it.
Vigil& vigil() {
    static Vigil process_vigil([] { return platform::take_power_request(kKeepAwakeWho, kKeepAwakeReason); },
                               [](std::string_view line) { app::log_error(line); });
    return process_vigil;
}

void set_keep_awake_enabled(bool enabled) { vigil().set_enabled(enabled); }
void set_runs_active(bool active) { vigil().set_runs(active); }
void set_pilot_active(bool active) { vigil().set_pilot(active); }

}  // namespace tarnwick::machine
