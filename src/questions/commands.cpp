/*
 * Turns the front end's calls into store operations: each handler reads its arguments, if it has
 * any, and answers the call with what the store or a body function returns. The rules on outcomes
 * and reasons sit in the two body functions, so they hold for direct callers as well as for
 * commands.
 */
#include "questions/commands.h"

#include <utility>

#include "core/try.h"

namespace tarnwick::questions {

Result<std::string> create_question_for_run(std::string development_id, std::string thread_id,
                                            std::uint64_t ordinal, std::uint8_t outcome) {
    // Refused before the store is touched. to_string promotes the 8-bit value to int, so the
    // message shows a number and not a character.
    if (outcome != 10 && outcome != 11 && outcome != 14)
        return std::unexpected(errors::question_invalid(
            "a question is only created for the outcomes 10, 11 and 14, and not for " +
            std::to_string(outcome)));
    // Outcome 10 gives the text "questions.fromRun.10".
    return question_ask({.text = "questions.fromRun." + std::to_string(outcome),
                         .thread = std::move(thread_id),
                         .development = std::move(development_id),
                         .run = ordinal,
                         .pilot = true});
}

Result<void> withdraw_questions(const std::vector<std::string>& ids, std::string_view reason) {
    constexpr std::string_view allowed = "stopped";
    // Checked before the loop, so a wrong reason withdraws nothing, and is refused even for an
    // empty list.
    if (reason != allowed)
        return std::unexpected(errors::question_invalid(
            "'" + std::string(allowed) + "' is the only reason the interface may ask for, and not '" +
            std::string(reason) + "'"));
    // Not all or nothing: ids withdrawn before a failure stay withdrawn.
    for (const auto& id : ids) TRY_VOID(question_withdraw(id, WithdrawReason::stopped));
    return {};
}

void questions_list(app::CommandCall call, Context&) { call.answer(open_question_views()); }

void question_answer(app::CommandCall call, Context&) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    auto text = TRY_ARG(call, required<std::string>("text"));
    auto choice = TRY_ARG(call, optional<std::uint64_t>("choice"));
    // The three arguments select the store's overload, not this handler.
    call.answer(questions::question_answer(id, text, choice));
}

void question_create_for_run(app::CommandCall call, Context&) {
    auto development_id = TRY_ARG(call, required<std::string>("developmentId"));
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto ordinal = TRY_ARG(call, required<std::uint64_t>("ordinal"));
    auto outcome = TRY_ARG(call, required<std::uint8_t>("outcome"));
    call.answer(create_question_for_run(std::move(development_id), std::move(thread_id), ordinal, outcome));
}

void questions_withdraw(app::CommandCall call, Context&) {
    auto ids = TRY_ARG(call, required<std::vector<std::string>>("ids"));
    auto reason = TRY_ARG(call, required<std::string>("reason"));
    call.answer(withdraw_questions(ids, reason));
}

}  // namespace tarnwick::questions
