/*
 * Keeps each question as a file of JSON lines and works out its state by reading that file again,
 * with no copy held in memory. question_ask creates the file, and question_load folds its lines
 * into a question. Answering and withdrawing load the file, check that the question is still open
 * and append one line, all under settle_mutex. The sweeps list the whole store first and then
 * withdraw the matching questions one at a time through question_withdraw, so the lock is taken
 * per question.
 */
#include "questions/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/json_limits.h"
#include "core/json_lines.h"
#include "core/lenient_members.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"
#include "core/uuid.h"

namespace tarnwick::questions {
namespace {

// One compact JSON object and a line feed, written whole in one buffer. `create` makes the file and
// refuses one that is there: only an asking line starts a file.
// Settling a question (answer or withdraw) reads its state and appends under one lock: a session's
// kill and its exit both withdraw what its thread asked, and only one of them may write.
std::mutex& settle_mutex() {
    static std::mutex mutex;
    return mutex;
}

Result<void> append_question_line(const fs::path& file, const nlohmann::json& line, bool create) {
    auto appended = app::append_to_file(file, app::json_line(line), create);
    if (!appended) return std::unexpected(errors::io_error(appended.error()));
    return {};
}

using app::member_of;
using app::non_negative_integer;
using app::text_member;

// A line that does not parse within the stored-file limits gives none instead of an error;
// asking_line then finds no question, and settling_line finds nothing to settle.
std::optional<nlohmann::json> parse_line(std::string_view line) {
    auto parsed = app::parse_json_bounded<nlohmann::json>(line, app::kStoredFileLimits, "a question line");
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

// The question an asking line gives; none when the line is not one.
std::optional<Question> asking_line(std::string_view line) {
    auto json = parse_line(app::trim_unicode_space(line));
    if (!json || !json->is_object() || text_member(*json, "op") != "ask") return std::nullopt;
    auto id = text_member(*json, "id");
    auto text = text_member(*json, "text");
    auto development = text_member(*json, "development");
    auto by = text_member(*json, "by");
    auto at = text_member(*json, "at");
    if (!id || !text || !development || !by || !at) return std::nullopt;
    Question q{.id = std::move(*id),
               .text = std::move(*text),
               .development = std::move(*development),
               .by = std::move(*by),
               .at = std::move(*at)};
    // Entries that are not strings are dropped, and choices count the ones kept: ["a", 3, "b"]
    // gives two options, and choice 1 means "b".
    if (const auto* options = member_of(*json, "options"); options && options->is_array())
        for (const auto& option : *options)
            if (option.is_string()) q.options.push_back(option.get<std::string>());
    q.thread = text_member(*json, "thread");
    q.run = non_negative_integer(member_of(*json, "run"));
    return q;
}

// The state a later line settles, or none for a line that settles nothing.
std::optional<QuestionState> settling_line(std::string_view line) {
    auto json = parse_line(line);
    if (!json || !json->is_object()) return std::nullopt;
    const auto op = text_member(*json, "op");
    // A known op is enough to settle. An answer without a readable text still settles the
    // question, with an empty one, and a withdrawal without a reason does the same.
    if (op == "answer")
        return AnsweredState{text_member(*json, "text").value_or(""),
                             non_negative_integer(member_of(*json, "choice"))};
    if (op == "withdraw") return WithdrawnState{text_member(*json, "reason").value_or("")};
    return std::nullopt;
}

std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a character counts once,
    // at its lead byte: "é" is C3 A9, where C3 counts and A9 does not, giving 1.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

template <class Pick>
Result<std::size_t> withdraw_matching(WithdrawReason reason, Pick pick) {
    // The list is read without the lock, so a question may be settled before its turn comes.
    // question_withdraw reads it again under the lock and then answers false, and it is not
    // counted: of three picked, one settled meanwhile and one failing to write, the result is 1.
    auto all = TRY(questions_load_all());
    std::size_t count = 0;
    for (const auto& q : all) {
        if (!q.is_open() || !pick(q)) continue;
        auto withdrawn = question_withdraw(q.id, reason);
        if (!withdrawn) {
            app::log_error("[questions] '" + q.id + "' could not be withdrawn (" +
                           std::string(to_text(reason)) + "): " + withdrawn.error().message());
            continue;
        }
        if (*withdrawn) ++count;
    }
    return count;
}

}  // namespace

bool is_acceptable_question_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    // Neither '.' nor a slash passes, so an id names one file directly inside the folder and
    // cannot lead out of it.
    return std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    });
}

Result<fs::path> questions_dir() { return TRY(app::ui_state_dir()) / "questions"; }

std::optional<fs::path> question_file_path(std::string_view id) {
    if (!is_acceptable_question_id(id)) return std::nullopt;
    auto folder = questions_dir();
    if (!folder) return std::nullopt;
    return *folder / (std::string(id) + ".jsonl");
}

Result<std::string> question_ask(const QuestionAsk& ask) {
    const std::string id = app::random_uuid_v4();
    auto file = question_file_path(id);
    // A random UUID has 36 characters, hexadecimal digits and hyphens, and so passes the id check;
    // no path here means that the folder could not be resolved.
    if (!file) return std::unexpected(errors::no_home_dir());
    nlohmann::json line = {{"op", "ask"},
                           {"id", id},
                           {"text", ask.text},
                           {"development", ask.development},
                           {"by", ask.pilot ? "pilot" : "agent"},
                           {"at", app::current_utc_stamp()}};
    if (!ask.options.empty()) line["options"] = ask.options;
    if (ask.thread) line["thread"] = *ask.thread;
    if (ask.run) line["run"] = *ask.run;
    TRY_VOID(append_question_line(*file, line, true));
    return id;
}

Result<std::optional<Question>> question_load(const fs::path& file) {
    auto bytes = app::read_stored_file(file);
    if (!bytes) {
        if (bytes.error() == std::errc::no_such_file_or_directory) return std::optional<Question>{};
        // A file past the stored-file limit is no question anybody asked through the store.
        if (bytes.error() == app::stored_file_too_large()) return std::optional<Question>{};
        return std::unexpected(errors::io_error(bytes.error().message()));
    }
    if (!app::is_valid_utf8(*bytes))
        return std::unexpected(errors::io_error("stream did not contain valid UTF-8"));
    std::string_view text(*bytes);
    std::optional<Question> question;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!question) {
            if (app::trim_unicode_space(line).empty()) continue;
            question = asking_line(line);
            // The first line that is not blank must be the asking line. If it is not, the file
            // holds no question, whatever follows.
            if (!question) return std::optional<Question>{};
            continue;
        }
        // Reading stops at the first settling line: ask, answer, withdraw folds to answered. Lines
        // that settle nothing, unreadable ones included, are passed over.
        if (auto state = settling_line(line)) {
            question->state = std::move(*state);
            break;
        }
    }
    return question;
}

Result<std::vector<Question>> questions_load_all() {
    const auto folder = TRY(questions_dir());
    std::vector<Question> all;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec == std::errc::no_such_file_or_directory) return all;
    if (ec) return std::unexpected(errors::io_error(ec.message()));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(errors::io_error(ec.message()));
        if (it->path().extension() != ".jsonl") continue;
        // One file that cannot be read fails the whole listing, and with it the sweeps; a file
        // without a question is just left out.
        auto question = TRY(question_load(it->path()));
        if (question) all.push_back(std::move(*question));
    }
    // A failed increment makes the iterator equal to the end, so the loop stops as if finished;
    // this check turns that into an error instead of a short list.
    if (ec) return std::unexpected(errors::io_error(ec.message()));
    std::ranges::stable_sort(
        all, [](const Question& a, const Question& b) { return a.at != b.at ? a.at < b.at : a.id < b.id; });
    return all;
}

Result<void> question_record_answer(std::string_view id, std::string_view text,
                                    std::optional<std::uint64_t> choice) {
    auto file = question_file_path(id);
    if (!file) return std::unexpected(errors::question_unknown(std::string(id)));
    // Taken before the load and held past the append, so that no other settling call of this
    // process gets between the check that the question is open and the line that closes it.
    std::lock_guard settling(settle_mutex());
    auto question = TRY(question_load(*file));
    if (!question) return std::unexpected(errors::question_unknown(std::string(id)));
    if (!question->is_open()) return std::unexpected(errors::question_settled(std::string(id)));
    // Choices count from 0: with 3 options, 0 to 2 pass and 3 is refused; a question without
    // options refuses every choice.
    if (choice && *choice >= question->options.size())
        return std::unexpected(errors::question_invalid(
            "choice " + std::to_string(*choice) + " is not one of the " +
            std::to_string(question->options.size()) + " options the question offered"));
    // The id passed the check above, so a missing path now can only mean that the folder no longer
    // resolves.
    file = question_file_path(id);
    if (!file) return std::unexpected(errors::no_home_dir());
    nlohmann::json line = {{"op", "answer"}, {"text", text}, {"at", app::current_utc_stamp()}};
    if (choice) line["choice"] = *choice;
    return append_question_line(*file, line, false);
}

Result<void> question_answer(std::string_view id, std::string_view text,
                             std::optional<std::uint64_t> choice) {
    // Checked before the lock is taken and the file read; a text of exactly kAnswerMaxChars
    // passes.
    const auto count = scalar_count(text);
    if (count > kAnswerMaxChars)
        return std::unexpected(errors::question_invalid("answer must be at most " +
                                                        std::to_string(kAnswerMaxChars) +
                                                        " characters (got " + std::to_string(count) + ")"));
    return question_record_answer(id, text, choice);
}

Result<bool> question_withdraw(std::string_view id, WithdrawReason reason) {
    auto file = question_file_path(id);
    if (!file) return false;
    std::lock_guard settling(settle_mutex());
    auto question = TRY(question_load(*file));
    // A second withdrawal of the same question ends here with false and writes nothing, so
    // overlapping sweeps in one process leave one line.
    if (!question || !question->is_open()) return false;
    file = question_file_path(id);
    if (!file) return std::unexpected(errors::no_home_dir());
    const nlohmann::json line = {
        {"op", "withdraw"}, {"reason", to_text(reason)}, {"at", app::current_utc_stamp()}};
    TRY_VOID(append_question_line(*file, line, false));
    return true;
}

Result<std::size_t> questions_withdraw_of_thread(std::string_view thread_id) {
    // A question asked without a thread matches no thread id.
    return withdraw_matching(WithdrawReason::session_ended,
                             [&](const Question& q) { return q.thread && *q.thread == thread_id; });
}

Result<std::size_t> withdraw_development_questions(std::string_view development_id) {
    return withdraw_matching(WithdrawReason::development_gone,
                             [&](const Question& q) { return q.development == development_id; });
}

Result<std::size_t> questions_startup_sweep() {
    return withdraw_matching(WithdrawReason::app_closed, [](const Question&) { return true; });
}

Result<std::vector<QuestionView>> open_question_views() {
    auto all = TRY(questions_load_all());
    std::vector<QuestionView> open;
    for (const auto& q : all)
        if (q.is_open()) open.push_back(question_view(q));
    return open;
}

}  // namespace tarnwick::questions
