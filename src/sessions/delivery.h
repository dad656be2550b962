// Text the workbench types into an agent for the user: a submitted prompt, a hand-over from another
// agent, a held hand-over sent again. Each passes the session's gate first, goes as one bracketed
// paste of clean text, and is followed by Enter as a write of its own: 250 ms later, only once the
// agent has read the paste, for a return read together with it is a line break of the paste, and once
// the agent has done with it, as one (Gemini CLI) takes a return within a moment of a paste's handling
// for a line break too.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "core/error.h"
#include "sessions/context.h"
#include "sessions/gate.h"

namespace tarnwick::sessions {

inline constexpr auto kEnterPause = std::chrono::milliseconds(250);
inline constexpr auto kReadDeadline = std::chrono::seconds(10);
// How long the agent's processes are left to go quiet after reading the paste; past it Enter goes.
inline constexpr auto kSettleDeadline = std::chrono::seconds(3);

// Waits, without any lock held, until the session's program has read all that was typed into it
// (its input queue seen empty throughout 50 ms). sessionNotFound when the session went,
// inputUnread past the deadline, ptyError when its terminal cannot be looked at.
Result<void> wait_input_read(SessionRegistry& sessions, std::string_view thread_id,
                             std::chrono::milliseconds deadline = kReadDeadline);

// Waits until no process of the session's terminal has run across 100 ms (each seen sleeping, not
// running or waiting for a core), at most `deadline`: an agent busy all along is not waited for
// longer. sessionNotFound when the session is gone (one that goes meanwhile fails the Enter's write).
Result<void> wait_settled(SessionRegistry& sessions, std::string_view thread_id,
                          std::chrono::milliseconds deadline = kSettleDeadline);

// sessionNotFound (also when the session ended before Enter), deliveryHeld, inputUnread (no Enter
// written), poisoned, ioError.
Result<void> deliver_prompt(Context& ctx, std::string_view thread_id, std::string_view text,
                            DeliveryKind kind);
// A held gate keeps the text (replacing an older one) and answers deliveryHeld. No gate: at once.
Result<void> deliver_handoff(Context& ctx, std::string_view thread_id, std::string_view text,
                             const std::shared_ptr<SessionGate>& gate);
// The hand-over the gate keeps, typed again; nothing kept (or no gate) does nothing.
Result<void> deliver_held(Context& ctx, std::string_view thread_id);

}  // namespace tarnwick::sessions
