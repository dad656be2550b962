// Everything typed into an agent for someone goes through one writer per session: the user's message
// and the composer's pickers, task and governance orders, the automatic task delivery, the thread
// prompt, the hand-over. It types nothing while the start-up gate decides or the question it left to
// the user is on the agent's screen; it writes one bracketed paste of clean text (or one plain line),
// and the Enter as a write of its own: 250 ms later, only once the agent has read the paste, for a
// return read together with it is a line break of the paste, and once the agent's processes are done
// with it, as one (Gemini CLI) takes a return within a moment of a paste's handling for a line break
// too. A paste whose Enter never followed is not typed again whole: sent again, only the Enter goes,
// or the sender is asked when what stands in the agent's line cannot be known.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "core/error.h"
#include "sessions/context.h"
#include "sessions/gate.h"
#include "sessions/input.h"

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

// The writer: one send at a time per session, answered with what became of it. Fails only when the
// session is gone or its terminal cannot be written (sessionNotFound, ptyError, poisoned).
Result<SendAnswer> send_input(Context& ctx, std::string_view thread_id, SendRequest request);
// The same for the program's own senders, whose failures are errors: held is deliveryHeld, not read
// (or an earlier paste of another text unsubmitted) inputUnread.
Result<void> deliver_typed(Context& ctx, std::string_view thread_id, SendRequest request);

// sessionNotFound (also when the session ended before Enter), deliveryHeld, inputUnread (no Enter
// written), poisoned, ioError.
Result<void> deliver_prompt(Context& ctx, std::string_view thread_id, std::string_view text,
                            DeliveryKind kind);
// A held gate keeps the text (replacing an older one) and answers deliveryHeld. No gate: at once.
Result<void> deliver_handoff(Context& ctx, std::string_view thread_id, std::string_view text,
                             const std::shared_ptr<SessionGate>& gate);
// The hand-over the gate keeps, typed again; nothing kept (or no gate) does nothing.
Result<void> deliver_held(Context& ctx, std::string_view thread_id);

// The user's message held while the thread's previous agent started, sent once the new session's
// gate has decided (at once without a gate), on a thread of its own. What became of it goes out as
// `session_input_answer`; held again, it stays kept.
void deliver_kept_message(Context& ctx, std::string_view thread_id);

// session_input_answer {threadId, text, outcome, cause, unrecognised}: the page's composer follows
// the message the program kept for it.
nlohmann::ordered_json input_answer_json(std::string_view thread_id, std::string_view text,
                                         const SendAnswer& answer);

}  // namespace tarnwick::sessions
