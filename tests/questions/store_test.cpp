// The question store on a real folder: how a file folds into a question, what asking, answering and
// withdrawing append, the listing's order, and the sweeps.
#include "questions/store.h"

#include <atomic>
#include <regex>
#include <thread>

#include "fixture.h"

namespace tarnwick::questions::testing {
namespace {

using tarnwick::testing::read_file;

// The file's lines, each as written.
std::vector<std::string> lines_of(const fs::path& file) {
    // Just text ended by a line feed counts as a line, so a tail without one is dropped and the
    // size tells how many whole lines were appended. A CR before the line feed stays in the
    // string.
    std::vector<std::string> lines;
    const std::string text = read_file(file);
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// Holds the six keys an asking line has here without options, thread or run. It has no line feed
// of its own, so each case decides how the line ends: LF, CR LF or nothing.
const std::string kAsk =
    R"({"at":"2026-01-02T03:04:05Z","by":"agent","development":"dev","id":"q1","op":"ask","text":"Go on?"})";

// Runs a table of file contents through question_load. Cases share one file name, so
// write_question has to replace the earlier content; a leftover asking line would turn the "empty
// file" case into a question.
TEST_F(QuestionsTest, FilesFoldIntoQuestions) {
    struct Case {
        std::string name, content;
        std::optional<QuestionState> state;  // none: the file is no question
        std::vector<std::string> options = {};
        std::optional<std::uint64_t> run = {};
        std::optional<std::string> thread = {};
    };
    // Left open after its last comma on purpose: each case closes the object with the optional
    // keys it is about.
    const std::string ask_with =
        R"({"at":"t","by":"pilot","development":"d","id":"q1","op":"ask","text":"x",)";
    // The cases fix three rules. The first line has to be a complete asking line, or the file is
    // no question. After it the first answer or withdrawal wins and later ones change nothing. A
    // wrong optional value is dropped without losing the rest: choice -1 still gives the answer
    // "late" with no choice, and run 2.5 leaves an open question without a run.
    const std::vector<Case> cases = {
        {"open", kAsk + "\n", OpenState{}},
        {"blank lines first, CRLF", "\n  \r\n\t\n" + kAsk + "\r\n", OpenState{}},
        {"no final line feed", kAsk, OpenState{}},
        {"answered", kAsk + "\n" + R"({"at":"t","choice":1,"op":"answer","text":"yes"})" + "\n",
         AnsweredState{"yes", 1}},
        {"answer, then withdraw",
         kAsk + "\n" + R"({"op":"answer","text":"a"})" + "\n" + R"({"op":"withdraw","reason":"stopped"})" +
             "\n",
         AnsweredState{"a", std::nullopt}},
        {"withdraw, then answer",
         kAsk + "\n" + R"({"op":"withdraw","reason":"app_closed"})" + "\n" + R"({"op":"answer","text":"a"})" +
             "\n",
         WithdrawnState{"app_closed"}},
        {"answer without text, choice null", kAsk + "\n" + R"({"op":"answer","choice":null})" + "\n",
         AnsweredState{"", std::nullopt}},
        {"withdraw without reason", kAsk + "\n" + R"({"op":"withdraw"})" + "\n", WithdrawnState{""}},
        {"lines that settle nothing are passed",
         kAsk + "\nnot json\n{\"op\":\"note\"}\n{\"op\":3}\n[1]\n\n" +
             R"({"op":"answer","text":"late","choice":-1})" + "\n",
         AnsweredState{"late", std::nullopt}},
        {"first line an answer",
         R"({"op":"answer","text":"a"})"
         "\n" +
             kAsk + "\n",
         std::nullopt},
        {"asking line without development",
         R"({"at":"t","by":"agent","id":"q1","op":"ask","text":"x"})"
         "\n",
         std::nullopt},
        {"asking line without by",
         R"({"at":"t","development":"d","id":"q1","op":"ask","text":"x"})"
         "\n",
         std::nullopt},
        {"asking line without at",
         R"({"by":"b","development":"d","id":"q1","op":"ask","text":"x"})"
         "\n",
         std::nullopt},
        {"asking line whose text is a number",
         R"({"at":"t","by":"b","development":"d","id":"q1","op":"ask","text":1})"
         "\n",
         std::nullopt},
        {"asking line not JSON", "{\"op\":\"ask\"\n", std::nullopt},
        {"empty file", "", std::nullopt},
        {"options keep their strings",
         ask_with + R"("options":["a",1,"b",null]})"
                    "\n",
         OpenState{},
         {"a", "b"}},
        {"options not an array",
         ask_with + R"("options":"a"})"
                    "\n",
         OpenState{}},
        {"run -1",
         ask_with + R"("run":-1})"
                    "\n",
         OpenState{}},
        {"run 2.5",
         ask_with + R"("run":2.5})"
                    "\n",
         OpenState{}},
        {"run 7, thread",
         ask_with + R"("run":7,"thread":"th"})"
                    "\n",
         OpenState{},
         {},
         7,
         "th"},
        {"thread not a string",
         ask_with + R"("thread":5})"
                    "\n",
         OpenState{}},
    };
    for (const auto& c : cases) {
        write_question("case", c.content);
        // The result has two layers: the outer one fails when loading fails, the inner one is
        // empty when the file holds no question. Malformed content belongs to the inner layer, so
        // the outer check must pass for each case.
        auto loaded = question_load(file_of("case"));
        ASSERT_TRUE(loaded) << c.name << ": " << loaded.error().message();
        ASSERT_EQ(loaded->has_value(), c.state.has_value()) << c.name;
        // Leaves before the double dereference below, which needs an inner value.
        if (!c.state) continue;
        const Question& q = **loaded;
        EXPECT_EQ(q.state, *c.state) << c.name;
        EXPECT_EQ(q.options, c.options) << c.name;
        EXPECT_EQ(q.run, c.run) << c.name;
        EXPECT_EQ(q.thread, c.thread) << c.name;
        EXPECT_EQ(q.id, "q1") << c.name;  // from the file, not its name
    }
    // A file that does not exist loads as "no question", not as an error.
    EXPECT_EQ(question_load(file_of("missing")).value(), std::nullopt);
}

// Asks once with each optional field and once with none, then compares both the stored line and
// the listed JSON. The two forms differ: the file has sorted keys and says "development" and
// "thread", the listing has its own key order and says "developmentId" and "threadId".
TEST_F(QuestionsTest, AskingWritesOneCompactLineWithSortedKeys) {
    const auto id = question_ask({.text = "Which?",
                                  .options = {"a", "b"},
                                  .thread = "",
                                  .development = "dev",
                                  .run = 3,
                                  .pilot = true})
                        .value();
    // The form of a random UUID, version 4: the third group starts with 4 and the fourth with 8,
    // 9, a or b.
    EXPECT_TRUE(std::regex_match(
        id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;
    auto lines = lines_of(file_of(id));
    ASSERT_EQ(lines.size(), 1u);
    // The pattern spells the whole line, so an extra space, a further key or another key order
    // fails it. The id can be put in unescaped because the check above left it just hex digits and
    // hyphens. An empty thread was given, so it is written as "" and not left out.
    EXPECT_TRUE(std::regex_match(
        lines[0],
        std::regex(R"(\{"at":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ","by":"pilot","development":"dev","id":")" +
                   id + R"(","op":"ask","options":\["a","b"\],"run":3,"text":"Which\?","thread":""\})")))
        << lines[0];

    // No options, no thread, no run: no such keys; the listed form has an empty options array.
    const auto plain = question_ask({.text = "ñ \"q\"", .development = "dev"}).value();
    const auto line = lines_of(file_of(plain)).at(0);
    // The names are searched with their quotes, so the same word inside a value would not match by
    // chance.
    for (const char* key : {"\"options\"", "\"thread\"", "\"run\""})
        EXPECT_EQ(line.find(key), std::string::npos);
    EXPECT_NE(line.find(R"("by":"agent")"), std::string::npos);
    EXPECT_NE(line.find(R"("text":"ñ \"q\"")"), std::string::npos) << line;
    const auto views = open_question_views().value();
    // Looked up by id, not by position: both questions may carry the same second, and then their
    // random ids decide the order.
    const auto it = std::ranges::find(views, plain, &QuestionView::id);
    ASSERT_NE(it, views.end());
    // The time comes from the clock, so the expected text borrows it from the view; all the rest
    // is spelled out.
    EXPECT_EQ(to_json(*it).dump(), R"({"id":")" + plain +
                                       R"(","text":"ñ \"q\"","options":[],"developmentId":"dev",)" +
                                       R"("by":"agent","at":")" + it->at + R"("})");
    const auto full = std::ranges::find(views, id, &QuestionView::id);
    EXPECT_EQ(to_json(*full).dump(),
              R"({"id":")" + id + R"(","text":"Which?","options":["a","b"],)" +
                  R"("developmentId":"dev","threadId":"","run":3,"by":"pilot","at":")" + full->at + R"("})");
}

// Tries each refusal first, while both questions are still open, then settles them. The order
// matters: once answered, a question would be refused as settled and the checks of choice and
// length could no longer be told apart.
TEST_F(QuestionsTest, AnsweringAppendsOnceAndRefusesWhatItShould) {
    const auto with_options =
        question_ask({.text = "Pick", .options = {"a", "b"}, .development = "d"}).value();
    const auto without = question_ask({.text = "Say", .development = "d"}).value();
    const std::string long_id(65, 'a');
    struct Case {
        std::string id, text;
        std::optional<std::uint64_t> choice;
        std::string kind, message;
    };
    // A choice is an index from zero: with two options 0 and 1 are valid and 2 is refused, and
    // without options even 0 is. Ids with a dot, a slash, a letter outside ASCII or 65 characters
    // get the same "unknown" reply as a well-formed id nobody asked under, so the caller sees one
    // kind for all of them.
    for (const auto& c : std::vector<Case>{
             {with_options, "x", 2, "questionInvalid",
              "choice 2 is not one of the 2 options the question offered"},
             {without, "x", 0, "questionInvalid",
              "choice 0 is not one of the 0 options the question offered"},
             {without, std::string(32001, 'a'), std::nullopt, "questionInvalid",
              "answer must be at most 32000 characters (got 32001)"},
             {"", "x", std::nullopt, "questionUnknown", "there is no question ''"},
             {long_id, "x", std::nullopt, "questionUnknown", "there is no question '" + long_id + "'"},
             {"a.b", "x", std::nullopt, "questionUnknown", "there is no question 'a.b'"},
             {"../" + without, "x", std::nullopt, "questionUnknown",
              "there is no question '../" + without + "'"},
             {"é", "x", std::nullopt, "questionUnknown", "there is no question 'é'"},
             {"nobody-asked", "x", std::nullopt, "questionUnknown", "there is no question 'nobody-asked'"},
         }) {
        auto answered = question_answer(c.id, c.text, c.choice);
        ASSERT_FALSE(answered) << c.message;
        EXPECT_EQ(answered.error().kind_name(), c.kind);
        EXPECT_EQ(answered.error().message(), c.message);
    }
    // The refusals aimed at this question appended nothing: its asking line is still alone.
    EXPECT_EQ(lines_of(file_of(without)).size(), 1u);

    // Exactly 32000 characters pass, counted as characters, not bytes.
    std::string wide;
    // Each é takes two bytes in UTF-8, so this text is 64000 bytes long; a limit on bytes would
    // refuse it.
    for (int i = 0; i < 32000; ++i) wide += "é";
    ASSERT_TRUE(question_answer(without, wide, std::nullopt));
    // An empty text is a valid answer, here together with the last valid index, 1.
    ASSERT_TRUE(question_answer(with_options, "", 1));
    EXPECT_TRUE(std::regex_match(lines_of(file_of(with_options)).at(1),
                                 std::regex(R"(\{"at":"[^"]+","choice":1,"op":"answer","text":""\})")));

    // Text and choice are fine here, so the refusal can come just from the question's state. The
    // line count below shows that the first answer stays the last line.
    auto again = question_answer(with_options, "again", std::nullopt);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind_name(), "questionSettled");
    EXPECT_EQ(again.error().message(),
              "the question '" + with_options + "' is already answered or withdrawn");
    EXPECT_EQ(lines_of(file_of(with_options)).size(), 2u);
    // Both questions were answered above, so neither is listed as open any more.
    EXPECT_TRUE(open_question_views().value().empty());
}

// Unlike answering, withdrawing treats a malformed or unknown id as a plain "nothing written": the
// result holds false and no error. A caller can therefore withdraw without first finding out
// whether the question is still open.
TEST_F(QuestionsTest, WithdrawingWritesOnlyForAnOpenQuestion) {
    const auto id = question_ask({.text = "t", .development = "d"}).value();
    for (const std::string& bad : std::vector<std::string>{"", std::string(65, 'x'), "a/b", "a.b", "nobody"})
        EXPECT_FALSE(question_withdraw(bad, WithdrawReason::stopped).value()) << bad;
    EXPECT_TRUE(question_withdraw(id, WithdrawReason::stopped).value());
    // The second call brings another reason, so the line check below also proves that the first
    // reason is kept.
    EXPECT_FALSE(question_withdraw(id, WithdrawReason::app_closed).value());
    auto lines = lines_of(file_of(id));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(
        std::regex_match(lines[1], std::regex(R"(\{"at":"[^"]+","op":"withdraw","reason":"stopped"\})")));
    // Counts the folder's entries: the one file is the question's own, so the bad ids left no file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(store()), fs::directory_iterator()), 1);
}

// A session's kill and its exit both withdraw what its thread asked, from two threads at once: the
// question is settled once.
TEST_F(QuestionsTest, WithdrawingFromManyThreadsAtOnceWritesOneLine) {
    // One round could pass by luck if the threads happened to run one after another; twenty rounds
    // give an overlap more chances to show.
    for (int round = 0; round < 20; ++round) {
        const auto id = question_ask({.text = "t", .development = "d"}).value();
        // Four threads may add to it at the same time, so a plain int would be a data race.
        std::atomic<int> written{0};
        std::vector<std::thread> enders;
        for (int i = 0; i < 4; ++i)
            enders.emplace_back([&] {
                if (question_withdraw(id, WithdrawReason::session_ended).value()) ++written;
            });
        // Joined before anything is checked: the threads use id and written by reference, and the
        // count is final only when all have ended.
        for (auto& t : enders) t.join();
        // Exactly one caller hears true. The file agrees with its two lines, the asking one and a
        // single withdrawal.
        EXPECT_EQ(written.load(), 1);
        EXPECT_EQ(lines_of(file_of(id)).size(), 2u);
    }
}

// Files are written by hand here, so that times can tie and the file names differ from the ids
// inside them.
TEST_F(QuestionsTest, ListingSortsByTimeThenIdAndSkipsWhatIsNoQuestion) {
    EXPECT_TRUE(questions_load_all().value().empty());  // no folder yet
    auto ask = [](const std::string& id, const std::string& at) {
        return R"({"at":")" + at + R"(","by":"agent","development":"d","id":")" + id +
               R"(","op":"ask","text":"x"})"
               "\n";
    };
    // Names and ids run against each other: f1 holds b and f2 holds a, both at second 01, and f3
    // holds c at second 00. Time puts c first, then the id puts a before b; sorting by file name
    // would give b, a, c.
    write_question("f1", ask("b", "2026-01-01T00:00:01Z"));
    write_question("f2", ask("a", "2026-01-01T00:00:01Z"));
    write_question("f3", ask("c", "2026-01-01T00:00:00Z"));
    // An answer with no asking line before it: the listing passes over this file without failing.
    write_question("f4", R"({"op":"answer"})"
                         "\n");
    // Both contents are valid questions, but neither name ends in .jsonl, so d and e must not show
    // up in the list.
    tarnwick::testing::write_file(store() / "f5.json", ask("d", "2026-01-01T00:00:00Z"));
    tarnwick::testing::write_file(store() / "f6", ask("e", "2026-01-01T00:00:00Z"));
    std::vector<std::string> ids;
    const auto listed = questions_load_all().value();
    for (const auto& q : listed) ids.push_back(q.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "a", "b"}));

    // These bytes are not valid UTF-8. Unlike f4, which is skipped, such a file fails the whole
    // listing, even with the good questions beside it.
    tarnwick::testing::write_file(store() / "bad.jsonl", "\xff\xfe\n");
    auto failed = questions_load_all();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind_name(), "ioError");
}

// The four questions overlap by thread and development, so each sweep meets some that are settled
// already. The counts are those of questions newly withdrawn, not of those matched, which is why
// the order of the sweeps decides the numbers.
TEST_F(QuestionsTest, SweepsWithdrawTheOpenQuestionsTheyMatchOnce) {
    const auto mine = question_ask({.text = "t", .thread = "th1", .development = "d1"}).value();
    const auto theirs = question_ask({.text = "t", .thread = "th2", .development = "d1"}).value();
    const auto no_thread = question_ask({.text = "t", .development = "d2"}).value();
    const auto answered = question_ask({.text = "t", .thread = "th1", .development = "d2"}).value();
    ASSERT_TRUE(question_answer(answered, "done", std::nullopt));

    // Two questions belong to th1, but one was answered above, so the count is 1. Repeating the
    // sweep finds none open and gives 0.
    EXPECT_EQ(questions_withdraw_of_thread("th1").value(), 1u);
    EXPECT_EQ(questions_withdraw_of_thread("th1").value(), 0u);
    EXPECT_EQ(withdraw_development_questions("d1").value(), 1u);  // theirs; mine is settled already
    EXPECT_EQ(questions_startup_sweep().value(), 1u);             // the one without a thread
    EXPECT_EQ(questions_startup_sweep().value(), 0u);
    // Loads the file anew, so it sees what was really stored. It returns the reason as a string of
    // its own, because the question it points into ends with the call.
    auto reason_of = [&](const std::string& id) {
        auto q = question_load(file_of(id)).value().value();
        auto* withdrawn = std::get_if<WithdrawnState>(&q.state);
        return withdrawn ? withdrawn->reason : std::string("not withdrawn");
    };
    EXPECT_EQ(reason_of(mine), "session_ended");
    EXPECT_EQ(reason_of(theirs), "development_gone");
    EXPECT_EQ(reason_of(no_thread), "app_closed");
    EXPECT_EQ(reason_of(answered), "not withdrawn");
    // The asking line and the answer, nothing more: no sweep appended to a settled question.
    EXPECT_EQ(lines_of(file_of(answered)).size(), 2u);
}

// The argument may be an object or an array. An object needs id and text, may leave choice out or
// null, and may carry unknown keys; an array goes by position and needs all three elements.
TEST_F(QuestionsTest, AnAnswerArgumentOfThePhoneReadsAsItsRecord) {
    struct Case {
        json value;
        std::string fault;  // empty: read
    };
    // The arrays are spelled json::array because nlohmann::json guesses from bare braces, and
    // turns a list of pairs that start with a string into an object, as the other rows rely on.
    for (const auto& c : std::vector<Case>{
             {{{"id", "q"}, {"text", "t"}}, ""},
             {{{"id", "q"}, {"text", "t"}, {"choice", nullptr}, {"other", 1}}, ""},
             {json::array({"q", "t", 2}), ""},
             {json::array({"q", "t"}), "invalid length 2, expected struct QuestionAnswer with 3 elements"},
             {{{"id", "q"}}, "missing field `text`"},
             {{{"text", "t"}}, "missing field `id`"},
             {{{"id", "q"}, {"text", "t"}, {"choice", -1}}, "invalid value: integer `-1`, expected u64"},
             {{{"id", 1}, {"text", "t"}}, "invalid type: integer `1`, expected a string"},
             {"q", "invalid type: string \"q\", expected struct QuestionAnswer"},
         }) {
        auto read = read_question_answer(c.value);
        if (c.fault.empty()) {
            // The message is asked for only when reading failed, since a successful result has no
            // error to give.
            EXPECT_TRUE(read) << c.value.dump() << ": " << (read ? "" : read.error().message());
            if (read) {
                EXPECT_EQ(read->id, "q");
            }
        } else {
            ASSERT_FALSE(read) << c.value.dump();
            EXPECT_EQ(read.error().message(), c.fault) << c.value.dump();
        }
    }
    // The third element is the choice. Reading checks its type alone; whether the question offers
    // an option 2 is for question_answer to decide.
    EXPECT_EQ(read_question_answer(json::array({"q", "t", 2})).value().choice, 2u);
}

}  // namespace
}  // namespace tarnwick::questions::testing
