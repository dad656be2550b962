/*
 * Gets a text into an agent's terminal as a paste with a separate Enter, and tells the caller how
 * far it came. At the centre, send_input checks the gate, looks for an earlier unsubmitted paste,
 * types, waits until the input is read and the processes are quiet, then presses Enter. The input
 * ledger carries what outlives one call: the thread's lane, the unsubmitted paste and the kept
 * message. The deliver functions for prompts and handoffs ask the gate first and turn outcomes
 * into errors, while a kept message is sent from its own thread and reported by an event.
 */
#include "sessions/delivery.h"

#include <algorithm>
#include <thread>

#include "core/error_log.h"
#include "platform/process.h"
#include "sessions/events.h"
#include "sessions/operations.h"
#include "sessions/typed_text.h"

namespace tarnwick::sessions {

namespace {

// How long a kept message waits for the new session's gate to decide; the gate's own deadline ends
// it sooner.
constexpr auto kKeptGateWait = std::chrono::minutes(5);

AppError delivery_held_error(const GateHeld& held) {
    return errors::delivery_held(std::string(hold_reason_word(held.reason)), held.lines, held.elapsed_ms);
}

std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point until) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // A deadline already past gives 0, so no wait is handed a negative time.
    return std::max(left, std::chrono::milliseconds(0));
}

// Through the session write, so the first real input is recorded and a held gate reopened.
Result<void> type_into(Context& ctx, std::string_view id, std::string_view bytes, const SendRequest& request,
                       bool records) {
    // `records` is false for the paste and true for the Enter, so the prompt and its declaration
    // are handed over once, when the text is submitted.
    return session_write(ctx, id, bytes, records ? request.prompt : std::nullopt,
                         records ? request.request : std::nullopt, request.automatic);
}

// Why nothing may be typed now: the gate still deciding, or the question it left to the user still
// on screen (an Enter would confirm the menu's default, and Claude Code's "No, exit" ends the session).
std::optional<HeldCause> hold_cause(const GateState& now) {
    if (now.phase == GateState::Phase::pending) return HeldCause::starting;
    if (now.question) return HeldCause::question;
    // A held phase alone is no cause: without a question on screen the text may be typed.
    return std::nullopt;
}

}  // namespace

Result<void> wait_input_read(SessionRegistry& sessions, std::string_view thread_id,
                             std::chrono::milliseconds deadline) {
    constexpr auto kLook = std::chrono::milliseconds(10);
    // What was written reaches the terminal's queue through the kernel's own work, in parts of a
    // few kilobytes, and a loaded machine leaves a gap of milliseconds before each: the queue must
    // stay empty across 50 ms of looks.
    constexpr int kEmptyLooks = 6;
    const auto until = std::chrono::steady_clock::now() + deadline;
    int empty = 0;
    for (;;) {
        auto unread = sessions.unread_input(thread_id);
        if (!unread) return std::unexpected(unread.error());
        // One look that finds unread bytes starts the count again. Six empty looks have five
        // pauses of 10 ms between them, which makes the 50 ms.
        empty = *unread == 0 ? empty + 1 : 0;
        if (empty >= kEmptyLooks) return {};
        // Checked after the look, so a run of empty looks still too short at the deadline counts
        // as unread. The seconds are rounded up: 1500 ms is reported as 2.
        if (std::chrono::steady_clock::now() >= until)
            return std::unexpected(errors::input_unread(
                std::string(thread_id), static_cast<std::uint64_t>((deadline.count() + 999) / 1000)));
        std::this_thread::sleep_for(kLook);
    }
}

// An empty queue shows that the bytes were taken, not that the agent is done with them. This waits
// for ten quiet looks in a row, about 100 ms. Running out of time is no failure: it returns
// success and the Enter follows anyway.
Result<void> wait_settled(SessionRegistry& sessions, std::string_view thread_id,
                          std::chrono::milliseconds deadline) {
    constexpr auto kLook = std::chrono::milliseconds(10);
    constexpr int kQuietLooks = 10;
    // Listed once, before the wait; processes started later are not watched. With none attached,
    // the count simply runs to ten.
    auto attached = sessions.attached_processes(thread_id);
    if (!attached) return std::unexpected(attached.error());
    const auto until = std::chrono::steady_clock::now() + deadline;
    int quiet = 0;
    while (quiet < kQuietLooks && std::chrono::steady_clock::now() < until) {
        // A process that ended since is quiet; one that runs or waits for a core is not.
        const bool busy = std::ranges::any_of(*attached, [](const platform::ProcessEntry& entry) {
            const auto now = platform::read_process(entry.pid);
            return now && now->state == 'R';
        });
        quiet = busy ? 0 : quiet + 1;
        std::this_thread::sleep_for(kLook);
    }
    return {};
}

Result<SendAnswer> send_input(Context& ctx, std::string_view thread_id, SendRequest request) {
    InputLedger& ledger = ctx.sessions.inputs();
    const auto lane = ledger.lane(thread_id);
    // Held through the waits until after the Enter, so that two senders to one thread cannot mix
    // their pastes or submit each other's text.
    std::lock_guard one_at_a_time(*lane);

    SendAnswer answer;
    auto gate = ctx.sessions.gate(thread_id);
    if (!gate) return std::unexpected(gate.error());
    if (*gate) {
        const GateState now = (*gate)->state();
        if (auto cause = hold_cause(now)) {
            if (request.keep_when_held) ledger.hold(thread_id, request, *cause);
            return SendAnswer{SendAnswer::Outcome::held, cause, false};
        }
        // A gate that ended by its timeout does not stop the typing; the flag goes along in the
        // answers below so the sender can tell.
        answer.unrecognised = now.phase == GateState::Phase::held && now.reason == HoldReason::timeout;
    }

    // An earlier paste whose Enter never followed: the same text, untouched since, gets its Enter
    // alone once it is read; anything else is the sender's to decide.
    bool enter_only = false;
    if (auto earlier = ledger.unsubmitted(thread_id)) {
        switch (request.again) {
            case Again::enter:
                // The sender has decided, so the waiting paste gets its Enter even when this
                // request carries other bytes.
                enter_only = true;
                break;
            case Again::whole:
                ledger.clear_unsubmitted(thread_id);
                break;
            case Again::none:
                // With "fix it" waiting, sending "fix it" again adds only the Enter, while "fix it
                // now" is unsure and types nothing.
                if (earlier->bytes != request.bytes || earlier->typed_since)
                    return SendAnswer{SendAnswer::Outcome::unsure, std::nullopt, answer.unrecognised};
                enter_only = true;
                break;
        }
    }

    // One deadline covers the pause, the reading and the settling together, counted from before
    // the paste.
    const auto until = std::chrono::steady_clock::now() + kReadDeadline;
    if (!enter_only) {
        if (auto written = type_into(ctx, thread_id, request.bytes, request, false); !written)
            return std::unexpected(written.error());
        // Noted before the waits, so that each early return below leaves the note and the next
        // send knows a paste stands there.
        ledger.set_unsubmitted(thread_id, request.bytes);
        std::this_thread::sleep_for(kEnterPause);
    }
    if (auto read = wait_input_read(ctx.sessions, thread_id, left_until(until)); !read) {
        // Only the missed deadline becomes an outcome. The paste stays noted, so the same text
        // sent again, if nothing was typed since, gets its Enter alone.
        if (read.error().kind_name() != "inputUnread") return std::unexpected(read.error());
        return SendAnswer{SendAnswer::Outcome::unread, std::nullopt, answer.unrecognised};
    }
    // The shorter of the two limits holds; with no time left, wait_settled returns at once.
    if (auto settled = wait_settled(ctx.sessions, thread_id,
                                    std::min<std::chrono::milliseconds>(kSettleDeadline, left_until(until)));
        !settled)
        return std::unexpected(settled.error());
    if (auto written = type_into(ctx, thread_id, "\r", request, true); !written)
        return std::unexpected(written.error());
    ledger.clear_unsubmitted(thread_id);
    // The sender got through, so a message kept earlier must not be sent after it.
    if (request.keep_when_held) ledger.drop_held(thread_id);
    return answer;
}

Result<void> deliver_typed(Context& ctx, std::string_view thread_id, SendRequest request) {
    auto answer = send_input(ctx, thread_id, std::move(request));
    if (!answer) return std::unexpected(answer.error());
    switch (answer->outcome) {
        case SendAnswer::Outcome::submitted:
            return {};
        case SendAnswer::Outcome::held:
            // This hold comes from send_input, which has no screen lines or elapsed time to give,
            // hence the empty list and 0.
            return std::unexpected(
                errors::delivery_held(answer->cause == HeldCause::question ? "dialog" : "starting", {}, 0));
        case SendAnswer::Outcome::unread:
        case SendAnswer::Outcome::unsure:
            break;
    }
    // Unread and unsure share one error: in both, a paste stands in the terminal without its
    // Enter.
    return std::unexpected(errors::input_unread(
        std::string(thread_id),
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(kReadDeadline).count())));
}

Result<void> deliver_prompt(Context& ctx, std::string_view thread_id, std::string_view text,
                            DeliveryKind kind) {
    auto gate = ctx.sessions.gate(thread_id);
    if (!gate) return std::unexpected(gate.error());
    if (*gate) {
        // The gate is asked here for this kind of delivery, and send_input reads its state again
        // once it has the lane, since it may have changed meanwhile.
        if (auto held = (*gate)->request(kind)) return std::unexpected(delivery_held_error(*held));
    }
    return deliver_typed(ctx, thread_id, SendRequest{.bytes = as_paste(text)});
}

Result<void> deliver_handoff(Context& ctx, std::string_view thread_id, std::string_view text,
                             const std::shared_ptr<SessionGate>& gate) {
    if (gate) {
        if (auto held = gate->request(DeliveryKind::handoff)) {
            // The text stays with the gate for deliver_held to take up; a held prompt, in
            // contrast, is left to its caller.
            gate->hold_handoff(std::string(text));
            return std::unexpected(delivery_held_error(*held));
        }
    }
    return deliver_typed(ctx, thread_id, SendRequest{.bytes = as_paste(text)});
}

Result<void> deliver_held(Context& ctx, std::string_view thread_id) {
    auto gate = ctx.sessions.gate(thread_id);
    if (!gate) return std::unexpected(gate.error());
    if (!*gate) return {};
    // If the gate still holds, deliver_handoff gives the text back to it, so trying too early
    // loses nothing.
    auto text = (*gate)->take_handoff();
    if (!text) return {};
    return deliver_handoff(ctx, thread_id, *text, *gate);
}

nlohmann::ordered_json input_answer_json(std::string_view thread_id, std::string_view text,
                                         const SendAnswer& answer) {
    return {{"threadId", thread_id},
            {"text", text},
            {"outcome", send_outcome_word(answer.outcome)},
            {"cause", answer.cause ? nlohmann::ordered_json(held_cause_word(*answer.cause))
                                   : nlohmann::ordered_json(nullptr)},
            {"unrecognised", answer.unrecognised}};
}

void deliver_kept_message(Context& ctx, std::string_view thread_id) {
    auto kept = ctx.sessions.inputs().take_held(thread_id);
    if (!kept) return;
    const std::string id(thread_id);
    // The thread outlives this call, so it owns copies of the id and the message; the context
    // lives as long as the application.
    auto send = [&ctx, id, request = std::move(kept->request)]() mutable {
        auto gate = ctx.sessions.gate(id);
        // Waiting here, before the lane is taken, leaves other senders free. If the gate is still
        // undecided afterwards, send_input answers held and, with keep_when_held set, keeps the
        // message again.
        if (gate && *gate) (*gate)->wait_decided(kKeptGateWait);
        const std::string text = request.prompt ? request.prompt->text : prompt_history_text(request.bytes);
        // Sent as a copy, because the original is needed to keep the message when sending fails.
        auto answer = send_input(ctx, id, request);
        if (!answer) {
            // Not typed: it stays kept, and the page is told it was not sent.
            ctx.sessions.inputs().hold(id, std::move(request), HeldCause::starting);
            app::log_error("[session] the message kept for '" + id +
                           "' could not be sent: " + answer.error().message());
            return;
        }
        if (!ctx.emit) return;
        // Invalid UTF-8 is replaced, since dump would otherwise throw, and an exception leaving
        // this thread would end the program.
        if (auto sent = ctx.emit(event_names::session_input_answer,
                                 input_answer_json(id, text, *answer)
                                     .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            !sent)
            app::log_error("[ipc] session_input_answer could not be emitted: " + sent.error());
    };
    try {
        std::thread(std::move(send)).detach();
    } catch (const std::system_error& e) {
        app::log_error("[session] the message kept for '" + id + "' could not be sent: " + e.what());
    }
}

}  // namespace tarnwick::sessions
