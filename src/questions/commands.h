// The front end's question commands: thin adapters over questions/store.h. All four run on the
// thread that dispatches the command, and none emits an event: the store's watcher does.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_call.h"
#include "core/command_index.h"
#include "questions/context.h"
#include "questions/store.h"

namespace tarnwick::questions {

// No arguments: the open questions, as QuestionView.
void questions_list(app::CommandCall call, Context& ctx);
// {id, text, choice?}: null.
void question_answer(app::CommandCall call, Context& ctx);
// {developmentId, threadId, ordinal, outcome}: the new question's id.
void question_create_for_run(app::CommandCall call, Context& ctx);
// {ids, reason}: null.
void questions_withdraw(app::CommandCall call, Context& ctx);

// The bodies.
// Asks about a run that ended with outcome 10, 11 or 14 ("questions.fromRun.<outcome>", by "pilot").
Result<std::string> create_question_for_run(std::string development_id, std::string thread_id,
                                            std::uint64_t ordinal, std::uint8_t outcome);
// Withdraws each id in turn with "stopped", the only reason the interface may ask for; ids that name
// no open question are passed over; the first failure ends it.
Result<void> withdraw_questions(const std::vector<std::string>& ids, std::string_view reason);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"questions_list", app::CommandMode::synchronous, &questions_list},
    {"question_answer", app::CommandMode::synchronous, &question_answer},
    {"question_create_for_run", app::CommandMode::synchronous, &question_create_for_run},
    {"questions_withdraw", app::CommandMode::synchronous, &questions_withdraw},
});

}  // namespace tarnwick::questions
