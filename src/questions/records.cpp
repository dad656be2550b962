/*
 * Turns questions into the form in which they are listed and reads the phone's answer back in.
 * question_view copies a question without its state, and to_json writes that copy with its members
 * in a fixed order. read_question_answer goes the other way: it walks the members of a value
 * through a record reader and gives either an answer or an argumentInvalid error.
 */
#include "questions/records.h"
#include "core/expected.h"

#include <array>

#include "core/record_reader.h"

namespace tarnwick::questions {

std::string_view to_text(WithdrawReason reason) {
    switch (reason) {
        case WithdrawReason::session_ended:
            return "session_ended";
        case WithdrawReason::stopped:
            return "stopped";
        case WithdrawReason::app_closed:
            return "app_closed";
        case WithdrawReason::development_gone:
            return "development_gone";
    }
    return "";
}

QuestionView question_view(const Question& q) {
    return {q.id, q.text, q.options, q.development, q.thread, q.run, q.by, q.at};
}

nlohmann::ordered_json to_json(const QuestionView& v) {
    nlohmann::ordered_json j = {
        {"id", v.id}, {"text", v.text}, {"options", v.options}, {"developmentId", v.development_id}};
    // A missing thread or run leaves its key out instead of writing null.
    if (v.thread_id) j["threadId"] = *v.thread_id;
    if (v.run) j["run"] = *v.run;
    j["by"] = v.by;
    j["at"] = v.at;
    return j;
}

Result<QuestionAnswer> read_question_answer(const nlohmann::json& value) {
    static constexpr std::array<std::string_view, 3> names{"id", "text", "choice"};
    const app::RecordReader reader(value, app::RecordWords::fault_alone);
    QuestionAnswer out;
    // Remembers which members came, so that an empty text given on purpose is told from a text
    // left out.
    bool seen[3] = {false, false, false};
    auto done = reader.each(
        {.record = "QuestionAnswer", .names = names, .array_form = true, .shortest_array = 3},
        [&](std::size_t i, const nlohmann::json& member,
            const app::RecordPlace&) -> Expected<void, std::string> {
            seen[i] = true;
            // The third member may read as no choice and still succeed; the first two must be
            // strings.
            if (i == 2) {
                auto choice = reader.value_as<std::optional<std::uint64_t>>(member, names[i]);
                if (!choice) return std::unexpected(choice.error());
                out.choice = *choice;
                return {};
            }
            auto text = reader.value_as<std::string>(member, names[i]);
            if (!text) return std::unexpected(text.error());
            (i == 0 ? out.id : out.text) = std::move(*text);
            return {};
        },
        [](const std::string&, const nlohmann::json&) {});
    if (!done) return std::unexpected(errors::argument_invalid(std::move(done).error()));
    // Stops at 2 because choice may be absent; the first missing name is the one reported.
    for (std::size_t i = 0; i < 2; ++i)
        if (!seen[i]) return std::unexpected(errors::argument_invalid(reader.missing(names[i])));
    return out;
}

}  // namespace tarnwick::questions
