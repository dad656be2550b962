// The question store: the folder `questions` in the data folder, one append-only file per question
// (`<id>.jsonl`), shared by the workbench and the MCP server without locks. A file is created by its
// asking line; every later write appends one whole line; the first answering or withdrawing line
// decides the question's state, so when two writers race the earlier line in the file wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "questions/records.h"

namespace tarnwick::questions {

namespace fs = std::filesystem;

// The longest answer the user may send, in characters (Unicode scalar values).
inline constexpr std::size_t kAnswerMaxChars = 32000;

// 1 to 64 ASCII letters, digits, '-' or '_': the only ids that name a file.
bool is_acceptable_question_id(std::string_view id);

// <data folder>/questions.
Result<fs::path> questions_dir();
// The file of a question; none for an unacceptable id or when the data folder cannot be resolved.
std::optional<fs::path> question_file_path(std::string_view id);

struct QuestionAsk {
    std::string text;
    std::vector<std::string> options;
    std::optional<std::string> thread;
    std::string development;
    std::optional<std::uint64_t> run;
    bool pilot = false;  // by "pilot" when set, "agent" otherwise
};

// Writes a new question under a fresh random id and answers the id.
Result<std::string> question_ask(const QuestionAsk& ask);

// The question a file holds; none when the file is missing or holds no question. A file that
// cannot be read (not UTF-8 included) is ioError.
Result<std::optional<Question>> question_load(const fs::path& file);

// Every question of the store, by `at` and then `id`; a missing folder is an empty store.
Result<std::vector<Question>> questions_load_all();

// Appends the answer to an open question: questionUnknown, questionSettled, or questionInvalid for
// a choice that is not one of the options.
Result<void> question_record_answer(std::string_view id, std::string_view text,
                                    std::optional<std::uint64_t> choice);

// The answering operation every caller goes through (front end, phone, retakes): the text holds at
// most kAnswerMaxChars characters, then question_record_answer.
Result<void> question_answer(std::string_view id, std::string_view text, std::optional<std::uint64_t> choice);

// Appends a withdrawal to an open question; false (nothing written) for an unknown id or a question
// that is not open.
Result<bool> question_withdraw(std::string_view id, WithdrawReason reason);

// The sweeps: the open questions of a thread (session_ended), of a development (development_gone),
// or all of them (app_closed). Each answers how many it withdrew; one question that fails is logged
// and the sweep goes on; a listing that fails is the sweep's failure.
Result<std::size_t> questions_withdraw_of_thread(std::string_view thread_id);
Result<std::size_t> withdraw_development_questions(std::string_view development_id);
Result<std::size_t> questions_startup_sweep();

// The open questions, in the store's order, as the front end lists them.
Result<std::vector<QuestionView>> open_question_views();

}  // namespace tarnwick::questions
