/*
 * Lets the agent put a question to the user in one call and collect the answer in another. Both
 * calls first resolve the session's thread. ask_question finds the development that thread belongs
 * to, checks the texts and files the question; wait_answer loads it again by id, checks that the
 * same thread asked it, and rereads it while it is open and time remains. Nothing is kept in
 * memory here between the two calls: the question store and the id link them.
 */
#include "mcp/question_tools.h"

#include <array>
#include <chrono>

#include "core/folders.h"
#include "core/utf8.h"
#include "mcp/conversation_files.h"
#include "mcp/task_tools.h"
#include "questions/store.h"
#include "threads/developments.h"

namespace tarnwick::mcp {

namespace {

constexpr std::array<std::string_view, 2> kQuestionToolNames{"ask_question", "wait_answer"};
// Holds for the question and for each option. The tool description is built from this constant,
// but the refusal messages spell out 500, so the two change together; kMaxOptions and its 8 work
// the same way.
constexpr std::size_t kQuestionMaxChars = 500;
constexpr std::size_t kMaxOptions = 8;

AppError invalid_question(std::string message) {
    return tool_error(ToolErrorCode::invalid, std::move(message));
}

AppError question_store_error(const AppError& error) {
    return tool_error(ToolErrorCode::io,
                      "the question store could not be read or written: " + error.message());
}

// Returns the first development whose thread list holds this id; a development without a list is
// passed over. The two layers of the result differ: an error says the developments could not be
// listed, an empty optional says they were and the thread is in none. ask_question turns these
// into different tool errors.
Result<std::optional<std::string>> development_of_thread(std::string_view thread) {
    auto folder = app::developments_dir();
    if (!folder) return std::unexpected(folder.error());
    auto listing = threads::list_developments(*folder);
    if (!listing) return std::unexpected(listing.error());
    for (const auto& development : listing->developments)
        if (development.threads)
            for (const auto& member : *development.threads)
                if (member.id == thread) return std::optional(development.id);
    return std::optional<std::string>{};
}

// Measures and returns the trimmed text, so what is stored is what was counted: 500 characters
// with a space at each end pass as 500, not 502.
ArgResult<std::string> check_question_text(std::string_view question) {
    const std::string trimmed(app::trim_unicode_space(question));
    if (trimmed.empty())
        return std::unexpected(invalid_question("question must not be empty after trimming"));
    if (const auto count = char_count(trimmed); count > kQuestionMaxChars)
        return std::unexpected(
            invalid_question("question must be at most 500 characters (got " + std::to_string(count) + ")"));
    return trimmed;
}

// Trims each option and refuses the whole list on the first one that is blank or too long. Options
// are never dropped or reordered, because the answer's choice is an index into the list the agent
// offered; leaving out a blank second option of three would shift the third from index 2 to 1.
ArgResult<std::vector<std::string>> check_question_options(const std::vector<std::string>& options) {
    if (options.size() > kMaxOptions)
        return std::unexpected(
            invalid_question("options must be at most 8 (got " + std::to_string(options.size()) + ")"));
    std::vector<std::string> trimmed;
    for (const auto& option : options) {
        std::string text(app::trim_unicode_space(option));
        if (text.empty())
            return std::unexpected(invalid_question("an option must not be empty after trimming"));
        if (const auto count = char_count(text); count > kQuestionMaxChars)
            return std::unexpected(invalid_question("an option must be at most 500 characters (got " +
                                                    std::to_string(count) + ")"));
        trimmed.push_back(std::move(text));
    }
    return trimmed;
}

// Checks only the JSON shape; lengths and counts are left to check_question_options. A missing or
// null member gives an empty list, which means the user answers with text, while one element that
// is not a string refuses the whole call.
ArgResult<std::vector<std::string>> options_arg(const json& args) {
    const auto it = args.find("options");
    if (it == args.end() || it->is_null()) return std::vector<std::string>{};
    const auto refused = [] {
        return tool_error(ToolErrorCode::invalid_arguments, "'options' must be an array of strings");
    };
    if (!it->is_array()) return std::unexpected(refused());
    std::vector<std::string> options;
    for (const auto& element : *it) {
        if (!element.is_string()) return std::unexpected(refused());
        options.push_back(element.get<std::string>());
    }
    return options;
}

// None for an id that names no file, no data folder, or no question.
Result<std::optional<questions::Question>> read_question_state(std::string_view id) {
    const auto file = questions::question_file_path(id);
    // An id that gives no path ends as no question, so wait_answer reports unknown_question for it
    // and keeps io for a file that could not be loaded.
    if (!file) return std::optional<questions::Question>{};
    return questions::question_load(*file);
}

// Each check comes before question_ask, so a refused call files nothing. The thread and its
// development are settled before the arguments are looked at: a thread outside any development
// gets no_development even when its arguments are malformed too.
ToolOutcome ask_question(const json& arguments) {
    auto session = session_thread("A question is asked in a development's tab, so it needs it");
    if (!session) return std::unexpected(session.error());
    auto development = development_of_thread(session->id);
    if (!development) return std::unexpected(task_store_tool_error(development.error()));
    if (!*development)
        return std::unexpected(
            tool_error(ToolErrorCode::no_development,
                       "this thread belongs to no development, and a question is asked in a "
                       "development's tab; there is nobody to ask"));
    static constexpr std::array<std::string_view, 2> accepted{"question", "options"};
    auto args = check_tool_args(arguments, accepted);
    if (!args) return std::unexpected(args.error());
    auto question = required_string_arg(**args, "question");
    if (!question) return std::unexpected(question.error());
    auto text = check_question_text(*question);
    if (!text) return std::unexpected(text.error());
    auto offered = options_arg(**args);
    if (!offered) return std::unexpected(offered.error());
    auto options = check_question_options(*offered);
    if (!options) return std::unexpected(options.error());
    auto id = questions::question_ask({.text = std::move(*text),
                                       .options = std::move(*options),
                                       .thread = session->id,
                                       .development = std::move(**development)});
    if (!id) return std::unexpected(question_store_error(id.error()));
    return json{{"ok", true}, {"id", *id}};
}

// Returns at once for a question already answered or withdrawn, or when wait_seconds is 0 or
// absent; otherwise polls the question until it closes or the time is up. Running out of time is a
// normal pending result and not an error, so the agent can call again with the same id.
ToolOutcome wait_answer(const json& arguments) {
    auto session = session_thread("A question is asked in a development's tab, so it needs it");
    if (!session) return std::unexpected(session.error());
    static constexpr std::array<std::string_view, 2> accepted{"id", "wait_seconds"};
    auto args = check_tool_args(arguments, accepted);
    if (!args) return std::unexpected(args.error());
    auto id = required_string_arg(**args, "id");
    if (!id) return std::unexpected(id.error());
    auto wait = integer_arg_in_range(**args, "wait_seconds", 0, 60);
    if (!wait) return std::unexpected(wait.error());
    auto question = read_question_state(*id);
    if (!question) return std::unexpected(question_store_error(question.error()));
    if (!*question)
        return std::unexpected(
            tool_error(ToolErrorCode::unknown_question, "there is no question '" + *id + "'"));
    // Checked before any waiting, so another thread learns that the id exists but neither its
    // state nor its text.
    if ((*question)->thread != session->id)
        return std::unexpected(
            tool_error(ToolErrorCode::not_yours,
                       "that question was not asked by this thread, so its answer is not this "
                       "thread's to read"));
    // A copy of its own, since each reading in the loop is a fresh object gone by the next turn.
    // Until a reading shows the question closed, the first state stands, and that is reported as
    // pending.
    questions::QuestionState state = (*question)->state;
    if ((*question)->is_open() && wait->value_or(0) > 0) {
        // The steady clock keeps the deadline in place when the system time is changed during the
        // wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(**wait);
        while (true) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) break;
            // Each step is followed by a reading before the deadline is tested again, so an answer
            // that arrives during the last step is still returned.
            tool_wait_step(deadline);
            auto again = read_question_state(*id);
            if (!again) return std::unexpected(question_store_error(again.error()));
            if (!*again) break;  // the file is gone: it stays pending
            if (!(*again)->is_open()) {
                state = (*again)->state;
                break;
            }
        }
    }
    if (const auto* answered = std::get_if<questions::AnsweredState>(&state)) {
        json result{{"ok", true}, {"state", "answered"}, {"answer", answered->text}};
        // Tests whether there is a choice, not its value, so index 0 is sent too; without a choice
        // the key is left out.
        if (answered->choice) result["choice"] = *answered->choice;
        return result;
    }
    if (const auto* withdrawn = std::get_if<questions::WithdrawnState>(&state))
        return json{{"ok", true}, {"state", "withdrawn"}, {"reason", withdrawn->reason}};
    return json{{"ok", true}, {"state", "pending"}};
}

}  // namespace

std::span<const std::string_view> question_tool_names() { return kQuestionToolNames; }

// The schemas repeat rules that the handlers enforce on their own: the property names match the
// accepted lists, 0 to 60 matches integer_arg_in_range, and the output keys match the JSON each
// handler returns. answer, choice and reason stay out of required because each belongs to one
// state only.
std::vector<ToolEntry> question_tool_entries() {
    const json string_type{{"type", "string"}};
    return {
        tool_descriptor(
            "ask_question",
            "Ask the user a question and get an id back right away. The question appears in the pending "
            "questions "
            "of this session's development, and the user answers it there. This does NOT wait for the "
            "answer: "
            "collect it with wait_answer, calling again while the state is pending. The question is one line "
            "of at "
            "most " +
                std::to_string(kQuestionMaxChars) + " characters; optionally offer up to " +
                std::to_string(kMaxOptions) + " options for the user to choose from.",
            json{{"type", "object"},
                 {"additionalProperties", false},
                 {"required", json::array({"question"})},
                 {"properties",
                  {{"question", described(string_type, "One line, what you are asking.")},
                   {"options",
                    described(json{{"type", "array"}, {"items", string_type}, {"maxItems", kMaxOptions}},
                              "Answers to choose from. Omit to let the user answer with text.")}}}},
            json{{"type", "object"},
                 {"required", json::array({"ok", "id"})},
                 {"properties",
                  {{"ok", {{"type", "boolean"}}},
                   {"id", described(string_type, "The question's id, for wait_answer.")}}}},
            {}),
        tool_descriptor(
            "wait_answer",
            "Collect the answer to a question you asked with ask_question. With wait_seconds (1 to 60) it "
            "waits "
            "that long for the user; it comes back as soon as the answer is there. The state is answered "
            "with the "
            "user's text and, if you offered options, the one chosen; pending if the time ran out, and then "
            "you "
            "call again; or withdrawn, which means nobody is going to answer and you go on without one. Only "
            "the "
            "thread that asked can collect it.",
            json{{"type", "object"},
                 {"additionalProperties", false},
                 {"required", json::array({"id"})},
                 {"properties",
                  {{"id", described(string_type, "The id ask_question returned.")},
                   {"wait_seconds",
                    described(json{{"type", "integer"}, {"minimum", 0}, {"maximum", 60}},
                              "How long to wait for the answer. 0 or omitted answers right away.")}}}},
            json{{"type", "object"},
                 {"required", json::array({"ok", "state"})},
                 {"properties",
                  {{"ok", {{"type", "boolean"}}},
                   {"state",
                    {{"type", "string"}, {"enum", json::array({"pending", "answered", "withdrawn"})}}},
                   {"answer", described(string_type,
                                        "What the user wrote. Only when answered; '' is a valid answer "
                                        "when an option was chosen.")},
                   {"choice", described(json{{"type", "integer"}},
                                        "Which option the user chose, as an index into the "
                                        "options you offered. Only when there was one.")},
                   {"reason", described(string_type, "Why it was withdrawn. Only when withdrawn.")}}}},
            {}),
    };
}

ToolOutcome question_tool_call(std::string_view name, const json& arguments) {
    if (name == "ask_question") return ask_question(arguments);
    if (name == "wait_answer") return wait_answer(arguments);
    return std::unexpected(
        tool_error(ToolErrorCode::invalid_arguments, "unknown tool '" + std::string(name) + "'"));
}

}  // namespace tarnwick::mcp
