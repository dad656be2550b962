/*
 * Takes the arguments out of each session call, runs the matching operation and answers with its
 * result. Text reaches a terminal by three routes: raw keystrokes, a prompt delivered through the
 * gate, and the page's send, which answers with an outcome. The context is the shared state behind
 * them; its registry gives the session's gate and the input ledger, where typing is noted so that
 * a later send can judge a paste still waiting for its Enter.
 */
#include "sessions/commands.h"

#include "core/error_log.h"
#include "core/shared_ops.h"
#include "sessions/delivery.h"
#include "sessions/events.h"
#include "sessions/process_watch.h"
#include "term/credit_grant.h"

namespace tarnwick::sessions {

void session_start_command(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto profile_id = TRY_ARG(call, optional<std::string>("profileId"));
    auto size = TRY_ARG(call, optional<SizeArg>("size"));
    call.answer(session_start(ctx, thread_id, profile_id, size));
}

// The bytes go on without a gate check or a wait here. Empty data and the terminal's own reports
// do not count as typing, so they leave a later send free to finish an untouched paste with Enter
// alone.
void session_write_command(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto data = TRY_ARG(call, required<std::string>("data"));
    auto prompt = TRY_ARG(call, optional<SubmittedPrompt>("prompt"));
    auto request = TRY_ARG(call, optional<RequestDeclaration>("request"));
    // Keys the user typed into the terminal: a paste left unsubmitted may have been changed since.
    if (!data.empty() && !is_terminal_reports(data)) ctx.sessions.inputs().user_typed(thread_id);
    call.answer(session_write(ctx, thread_id, data, prompt, request));
}

void session_restart_command(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto size = TRY_ARG(call, optional<SizeArg>("size"));
    auto profile_id = TRY_ARG(call, optional<std::string>("profileId"));
    call.answer(session_restart(ctx, thread_id, size, profile_id));
}

void session_kill_command(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    call.answer(session_kill(ctx, thread_id));
}

void session_resize_command(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto cols = TRY_ARG(call, required<std::uint16_t>("cols"));
    auto rows = TRY_ARG(call, required<std::uint16_t>("rows"));
    call.answer(session_resize(ctx, thread_id, cols, rows));
}

void session_output_credit_command(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto grant = term::read_credit_grant(call.args);
    // The grant is read from the whole argument object, and its error is a plain text, so it is
    // rejected as text instead of going through answer.
    if (!grant) return call.reject_text(grant.error());
    call.answer(session_output_credit(ctx, thread_id, call.label(), *grant));
}

void session_replay_command(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    call.answer(session_replay(ctx, thread_id, call.label()));
}

void session_deliver_command(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto text = TRY_ARG(call, required<std::string>("text"));
    auto via = TRY_ARG(call, required<std::string>("via"));
    // One path is known here; another word is answered with an error before anything is typed.
    if (via != "thread_prompt") {
        call.answer(Result<void>(
            std::unexpected(errors::pty_error("session_deliver does not know the path '" + via + "'"))));
        return;
    }
    auto delivered = deliver_prompt(ctx, thread_id, text, DeliveryKind::thread_prompt);
    // Only a submitted prompt is declared and put in the history; one that was held or left unread
    // leaves no trace in either.
    if (delivered) {
        // The report and the history get the same text, so the two can be matched.
        const std::string recorded = prompt_history_text(text);
        ctx.reports.declare(thread_id, recorded);
        // A failed append is logged and the call still succeeds: the prompt is already submitted,
        // and an error would invite the caller to send it twice.
        if (auto appended = ctx.history.append(thread_id, app::current_utc_stamp(), Via::thread_prompt,
                                               recorded, std::nullopt);
            !appended)
            app::log_error("[request-history] could not append: " + appended.error().message());
    }
    call.answer(delivered);
}

void session_deliver_held_command(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    call.answer(deliver_held(ctx, thread_id));
}

// Where the gate stands: a gate still deciding, or the question it left to the user still on screen,
// takes no message.
void session_gate_state_command(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto gate = ctx.sessions.gate(thread_id);
    if (!gate) {
        call.answer(Result<void>(std::unexpected(gate.error())));
        return;
    }
    // A session without a gate has nothing to decide. It answers the same four fields as a gated
    // one, so the page reads one shape.
    if (!*gate) {
        call.answer(nlohmann::ordered_json{
            {"state", "none"}, {"cause", nullptr}, {"dialog", false}, {"question", false}});
        return;
    }
    // One snapshot serves all the fields, so phase, cause and flags belong to the same moment.
    const GateState now = (*gate)->state();
    const char* phase = now.phase == GateState::Phase::pending ? "pending"
                        : now.phase == GateState::Phase::open  ? "open"
                                                               : "held";
    call.answer(nlohmann::ordered_json{
        {"state", phase},
        {"cause", now.reason ? nlohmann::ordered_json(std::string(hold_reason_word(*now.reason))) : nullptr},
        {"dialog", now.dialog},
        {"question", now.question}});
}

void session_input_read_command(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    // No deadline is passed, so the default one of wait_input_read applies.
    call.answer(wait_input_read(ctx.sessions, thread_id));
}

// The page's senders (composer, pickers, orders) hand the text to the session's writer and show
// what became of it.
void session_send_command(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto text = TRY_ARG(call, required<std::string>("text"));
    auto prompt = TRY_ARG(call, optional<SubmittedPrompt>("prompt"));
    auto request = TRY_ARG(call, optional<RequestDeclaration>("request"));
    auto keep = TRY_ARG(call, optional<bool>("keep"));
    auto again = TRY_ARG(call, optional<std::string>("again"));
    // Checked before anything is typed: below, a word other than "enter" is taken as Again::whole,
    // so a misspelt one would type the text a second time.
    if (again && *again != "enter" && *again != "whole") {
        call.answer(Result<void>(std::unexpected(
            errors::argument_invalid("unknown variant `" + *again + "`, expected `enter` or `whole`"))));
        return;
    }
    // A missing `keep` counts as false, so a held message is not kept. A missing `again` leaves an
    // earlier unsubmitted paste to the comparison in send_input.
    SendRequest sent{.bytes = std::move(text),
                     .prompt = std::move(prompt),
                     .request = std::move(request),
                     .keep_when_held = keep.value_or(false),
                     .again = !again              ? Again::none
                              : *again == "enter" ? Again::enter
                                                  : Again::whole};
    auto answer = send_input(ctx, thread_id, std::move(sent));
    // Errors here are real failures, such as a gate lookup or a write that failed. Held, unread
    // and unsure are outcomes inside a successful answer.
    if (!answer) {
        call.answer(Result<void>(std::unexpected(answer.error())));
        return;
    }
    // The same JSON serves the event about a kept message, which has to say whose it is. This
    // caller knows its thread and text, so both fields are taken out again.
    auto json = input_answer_json(thread_id, "", *answer);
    json.erase("threadId");
    json.erase("text");
    call.answer(json);
}

void sessions_stopped_command(app::CommandCall call, Context&) { call.answer(sessions_stopped()); }

// A page opened while agents run learns here which sessions live and with which profile, so it
// neither starts them again nor shows the record's profile for a restarted one.
void session_agents_command(app::CommandCall call, Context& ctx) {
    nlohmann::ordered_json running = nlohmann::ordered_json::array();
    // Each entry names the profile the session really runs with, which is what the page has to
    // show.
    for (const auto& session : ctx.sessions.running())
        running.push_back({{"threadId", session.id}, {"profileId", session.profile_id}});
    call.answer(nlohmann::ordered_json{{"absent", absent_agent_sessions()}, {"running", std::move(running)}});
}

void agent_marks_command(app::CommandCall call, Context& ctx) {
    call.answer(AgentMarksAnswer{ctx.marks.marks()});
}

void session_status_get_command(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto status = ctx.statuses.current(thread_id);
    // The answer is JSON text already, and a thread without a status gets the literal null.
    call.resolve_text(status ? to_json(*status).dump() : std::string("null"));
}

void request_history_load_command(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    call.answer(ctx.history.load(thread_id));
}

}  // namespace tarnwick::sessions
