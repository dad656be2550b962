/*
 * Turns the tool's printed text into a TaskContextAnswer, from either an object with named keys or
 * an array holding the same values by position. Both forms pass each value through
 * take_answer_member, which picks the field by the value's index in kAnswerKeys. The inner reader
 * fails with plain text, and read_task_context_answer wraps that text in the error its callers
 * get.
 */
#include "tasks/task_context.h"
#include "core/expected.h"

#include <array>

#include "core/json_strict.h"

namespace tarnwick::tasks {

namespace {

using nlohmann::json;

// The order matters: an index here is both the position in the array form and the case in
// take_answer_member, so a key can't be moved or inserted without changing both.
constexpr std::array<std::string_view, 6> kAnswerKeys = {"written",    "digest",       "documents",
                                                         "vocabulary", "dependencies", "ignored"};

Expected<void, std::string> take_answer_member(std::size_t index, const json& value,
                                               TaskContextAnswer& answer) {
    switch (index) {
        case 0:
            if (!value.is_boolean()) return std::unexpected(app::invalid_type(value, "a boolean"));
            answer.written = value.get<bool>();
            return {};
        case 1:
            if (value.is_null()) return {};
            if (!value.is_string()) return std::unexpected(app::invalid_type(value, "a string"));
            answer.digest = value.get<std::string>();
            return {};
        default: {
            if (value.is_null()) return {};
            // Indexes 2 to 5 map onto these slots, so 5 (`ignored`) lands in rest[3]. A null has
            // already returned, leaving its slot as empty as a missing key would.
            std::array<std::optional<json>*, 4> rest = {&answer.documents, &answer.vocabulary,
                                                        &answer.dependencies, &answer.ignored};
            *rest[index - 2] = value;
            return {};
        }
    }
}

}  // namespace

static Expected<TaskContextAnswer, std::string> read_task_context_answer_text(std::string_view output) {
    // Only JSON white space may surround the value (the parser allows nothing else after it).
    auto parsed = app::parse_refusing_duplicates<json>(
        output, [](const app::KeyPlace& place, std::string_view) { return place.path.empty(); },
        app::kStoredFileLimits, "the task-context answer");
    if (!parsed) return std::unexpected(parsed.error());
    const json& value = *parsed;
    TaskContextAnswer answer;
    // The array form has no optional places: a value that is not there must be written as null, as
    // in [true, null, null, null, null, null].
    if (value.is_array()) {
        if (value.size() != kAnswerKeys.size())
            return std::unexpected("invalid length " + std::to_string(value.size()) +
                                   ", expected struct Answer with 6 elements");
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto taken = take_answer_member(i, value[i], answer); !taken)
                return std::unexpected(taken.error());
        return answer;
    }
    if (!value.is_object()) return std::unexpected(app::invalid_type(value, "struct Answer"));
    bool written = false;
    // Lookup follows kAnswerKeys, not the text, and unknown keys are passed over. {"digest": 5}
    // therefore fails on the type of `digest` before the missing `written` is reported.
    for (std::size_t i = 0; i < kAnswerKeys.size(); ++i) {
        auto it = value.find(std::string(kAnswerKeys[i]));
        if (it == value.end()) continue;
        // Notes that the key was present, whatever its value, so {"written": false} is a complete
        // answer.
        written = written || i == 0;
        if (auto taken = take_answer_member(i, *it, answer); !taken) return std::unexpected(taken.error());
    }
    if (!written) return std::unexpected("missing field `written`");
    return answer;
}

Result<TaskContextAnswer> read_task_context_answer(std::string_view output) {
    auto read = read_task_context_answer_text(output);
    if (!read) return std::unexpected(errors::task_record_unreadable(std::move(read).error()));
    return std::move(*read);
}

}  // namespace tarnwick::tasks
