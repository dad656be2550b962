// Text the workbench types into an agent for the user: a submitted prompt, a hand-over from another
// agent, a held hand-over sent again. Each passes the session's gate first, goes as one bracketed
// paste of clean text, and is followed 250 ms later by Enter as a write of its own.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "core/error.h"
#include "sessions/context.h"
#include "sessions/gate.h"

namespace tarnwick::sessions {

inline constexpr auto kEnterPause = std::chrono::milliseconds(250);

// sessionNotFound (also when the session ended before Enter), deliveryHeld, poisoned, ioError.
Result<void> deliver_prompt(Context& ctx, std::string_view thread_id, std::string_view text,
                            DeliveryKind kind);
// A held gate keeps the text (replacing an older one) and answers deliveryHeld. No gate: at once.
Result<void> deliver_handoff(Context& ctx, std::string_view thread_id, std::string_view text,
                             const std::shared_ptr<SessionGate>& gate);
// The hand-over the gate keeps, typed again; nothing kept (or no gate) does nothing.
Result<void> deliver_held(Context& ctx, std::string_view thread_id);

}  // namespace tarnwick::sessions
