// Keeping the machine awake while engine runs are live or the pilot asks for it, unless the
// preference switches it off: one process-wide state fed by three inputs, holding one power request
// exactly while it is wanted and granted. Every change of the request is written to the error log.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "core/poison_lock.h"
#include "platform/power.h"

namespace tarnwick::machine {

// What the system is told keeps it awake.
inline constexpr std::string_view kKeepAwakeWho = "tarnwick";
inline constexpr std::string_view kKeepAwakeReason = "tarnwick: Drovikar is running";

class Vigil {
public:
    using TakeRequest = std::function<platform::PowerResult()>;
    using Log = std::function<void(std::string_view)>;

    Vigil(TakeRequest take, Log log) : take_(std::move(take)), log_(std::move(log)) {}

    // Each sets its input and refreshes the request; a poisoned lock changes nothing.
    void set_enabled(bool enabled);
    void set_runs(bool runs);
    void set_pilot(bool pilot);

    bool holds_request();

private:
    struct State {
        bool enabled = false;
        bool runs = false;
        bool pilot = false;
        std::unique_ptr<platform::PowerRequest> request;
    };
    void set(bool State::*input, bool value);
    void refresh(State& state);
    void release(State& state, std::string_view cause);

    TakeRequest take_;
    Log log_;
    app::PoisonableMutex lock_;
    State state_;
};

// The process's vigil: logind's inhibitor and the error log.
Vigil& vigil();

// The three inputs of the process's vigil. The run registry calls set_runs_active while holding
// its own lock, which is therefore always taken before the vigil's.
void set_keep_awake_enabled(bool enabled);
void set_runs_active(bool active);
void set_pilot_active(bool active);

}  // namespace tarnwick::machine
