// The records of the question store: a question as its file folds it, the form in which open
// questions are listed, the withdrawal reasons, and the phone's answer argument.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::questions {

// Written as their names; "stopped" is the only one the front end may ask for.
enum class WithdrawReason { session_ended, stopped, app_closed, development_gone };
std::string_view to_text(WithdrawReason reason);

struct OpenState {
    bool operator==(const OpenState&) const = default;
};
struct AnsweredState {
    std::string text;  // possibly empty
    std::optional<std::uint64_t> choice;
    bool operator==(const AnsweredState&) const = default;
};
struct WithdrawnState {
    std::string reason;  // possibly empty
    bool operator==(const WithdrawnState&) const = default;
};
using QuestionState = std::variant<OpenState, AnsweredState, WithdrawnState>;

struct Question {
    std::string id;
    std::string text;
    std::vector<std::string> options;
    std::optional<std::string> thread;
    std::string development;
    std::optional<std::uint64_t> run;
    std::string by;  // "agent" or "pilot"
    std::string at;
    QuestionState state;

    bool is_open() const { return std::holds_alternative<OpenState>(state); }
};

// An open question as the front end and the phone list it: the record without its state.
struct QuestionView {
    std::string id;
    std::string text;
    std::vector<std::string> options;
    std::string development_id;
    std::optional<std::string> thread_id;
    std::optional<std::uint64_t> run;
    std::string by;
    std::string at;
};

QuestionView question_view(const Question& question);
// {id, text, options, developmentId, threadId?, run?, by, at}, in this order.
nlohmann::ordered_json to_json(const QuestionView& view);

// The phone's argument of question_answer: {id, text, choice?} or [id, text, choice].
struct QuestionAnswer {
    std::string id;
    std::string text;
    std::optional<std::uint64_t> choice;
};
// A value that does not read is argumentInvalid with the reader's text.
Result<QuestionAnswer> read_question_answer(const nlohmann::json& value);

}  // namespace tarnwick::questions
