// The four question commands through the dispatcher, with the errors and argument refusals the page
// gets back.
#include "questions/commands.h"

#include "fixture.h"

namespace tarnwick::questions::testing {
namespace {

using tarnwick::testing::read_file;

// The temporary home has no questions folder yet, and that reads as an empty list, not as an
// error.
TEST_F(QuestionsTest, ListingWithoutAStoreIsEmpty) { EXPECT_EQ(value("questions_list"), json::array()); }

// Each accepted outcome leaves one question behind, so the list size of 3 taken after the loop is
// the baseline that the later refusals must not raise.
TEST_F(QuestionsTest, RunQuestionsAreAskedOnlyForTheirOutcomes) {
    const json run = {{"developmentId", "dev"}, {"threadId", "th"}, {"ordinal", 4}};
    for (int outcome : {10, 11, 14}) {
        auto args = run;
        args["outcome"] = outcome;
        const auto id = value("question_create_for_run", args).get<std::string>();
        const std::string line = read_file(file_of(id));
        EXPECT_NE(line.find(R"("by":"pilot")"), std::string::npos);
        // The stored text is a key built from the outcome, such as questions.fromRun.10, not a
        // sentence. The closing quote in the pattern makes sure nothing follows the number.
        EXPECT_NE(line.find(R"("text":"questions.fromRun.)" + std::to_string(outcome) + "\""),
                  std::string::npos);
        EXPECT_NE(line.find(R"("run":4)"), std::string::npos);
        EXPECT_NE(line.find(R"("thread":"th")"), std::string::npos);
        // A question without options leaves the key out of its line altogether instead of writing
        // an empty array.
        EXPECT_EQ(line.find("options"), std::string::npos);
    }
    auto args = run;
    // 12 is a well-formed outcome, so it gets as far as the command's own check and comes back as
    // questionInvalid, unlike the malformed values further down.
    args["outcome"] = 12;
    EXPECT_EQ(
        failure("question_create_for_run", args),
        json({{"kind", "questionInvalid"},
              {"message", "a question is only created for the outcomes 10, 11 and 14, and not for 12"}}));
    EXPECT_EQ(value("questions_list").size(), 3u);

    // Arguments the command cannot take are refused before it runs.
    for (const auto& [key, bad] : std::vector<std::pair<std::string, json>>{
             {"outcome", 300}, {"outcome", -1}, {"ordinal", -1}, {"ordinal", 1.5}, {"threadId", nullptr}}) {
        auto refused = run;
        // The valid outcome is set first and the bad value second, so exactly one argument is
        // wrong in each round, also when that argument is the outcome itself.
        refused["outcome"] = 10;
        refused[key] = bad;
        const auto got = call("question_create_for_run", refused);
        EXPECT_FALSE(got.ok) << key << " " << bad;
        // The refusal has to name the argument at fault, so the caller can tell which one it was.
        EXPECT_NE(got.json_text.find(key), std::string::npos) << got.json_text;
    }
    EXPECT_EQ(value("questions_list").size(), 3u);
}

TEST_F(QuestionsTest, AnsweringThroughTheCommand) {
    const auto pick = question_ask({.text = "Pick", .options = {"a", "b"}, .development = "d"}).value();
    const auto free = question_ask({.text = "Say", .development = "d"}).value();
    // A null choice counts as no choice: the call succeeds even though the question has options,
    // and the file never mentions the key.
    EXPECT_EQ(value("question_answer", {{"id", pick}, {"text", "own words"}, {"choice", nullptr}}), json());
    EXPECT_EQ(read_file(file_of(pick)).find("choice"), std::string::npos);
    EXPECT_EQ(failure("question_answer", {{"id", pick}, {"text", "x"}}),
              json({{"kind", "questionSettled"},
                    {"message", "the question '" + pick + "' is already answered or withdrawn"}}));
    // An id with a slash gets the same answer as one that was never asked, not an error about its
    // form.
    EXPECT_EQ(failure("question_answer", {{"id", "a/b"}, {"text", "x"}}),
              json({{"kind", "questionUnknown"}, {"message", "there is no question 'a/b'"}}));
    // A negative choice and a missing text are both refused without settling the question; the
    // withdrawal that follows returns true only because it is still open.
    EXPECT_FALSE(call("question_answer", {{"id", free}, {"text", "x"}, {"choice", -1}}).ok);
    EXPECT_FALSE(call("question_answer", {{"id", free}}).ok);
    ASSERT_TRUE(question_withdraw(free, WithdrawReason::session_ended).value());
    // A withdrawn question is as settled as an answered one, and a late answer gets the same error
    // kind.
    EXPECT_EQ(failure("question_answer", {{"id", free}, {"text", ""}})["kind"], "questionSettled");
}

TEST_F(QuestionsTest, TheInterfaceWithdrawsOnlyAsStopped) {
    const auto answered = question_ask({.text = "a", .development = "d"}).value();
    const auto open = question_ask({.text = "b", .development = "d"}).value();
    ASSERT_TRUE(question_answer(answered, "yes", std::nullopt));

    // The reason is one the store itself knows, but this command refuses it. The list still holds
    // one entry afterwards, the open question, as the answered one is no longer listed.
    EXPECT_EQ(failure("questions_withdraw", {{"ids", {open}}, {"reason", "session_ended"}}),
              json({{"kind", "questionInvalid"},
                    {"message",
                     "'stopped' is the only reason the interface may ask for, and not 'session_ended'"}}));
    EXPECT_EQ(value("questions_list").size(), 1u);
    EXPECT_EQ(value("questions_withdraw", {{"ids", json::array()}, {"reason", "stopped"}}), json());
    // One id that is not a string fails the whole call, even beside a valid one.
    EXPECT_FALSE(call("questions_withdraw", {{"ids", {open, 3}}, {"reason", "stopped"}}).ok);

    // The open question comes last on purpose: the settled, unknown and malformed ids before it
    // are passed over without an error and must not keep it from being withdrawn. The answered
    // question keeps its text.
    EXPECT_EQ(
        value("questions_withdraw", {{"ids", {answered, "nobody", "../x", open}}, {"reason", "stopped"}}),
        json());
    EXPECT_EQ(std::get<AnsweredState>(question_load(file_of(answered)).value()->state).text, "yes");
    EXPECT_EQ(std::get<WithdrawnState>(question_load(file_of(open)).value()->state).reason, "stopped");
    EXPECT_EQ(value("questions_list"), json::array());
}

TEST_F(QuestionsTest, TheListShowsOpenQuestionsInTheirOrder) {
    // The ids sort against the times: z was asked at second 0 and y at second 9, so an order by
    // file name would put y first and fail the comparison.
    write_question("z", R"({"at":"2026-01-01T00:00:00Z","by":"agent","development":"d","id":"z","op":"ask",)"
                        R"("options":["x"],"text":"first","thread":"t"})"
                        "\n");
    write_question("y", R"({"at":"2026-01-01T00:00:09Z","by":"pilot","development":"d","id":"y","op":"ask",)"
                        R"("run":2,"text":"second"})"
                        "\n");
    const auto got = call("questions_list");
    ASSERT_TRUE(got.ok);
    // Comparing the raw text also pins the key order and the absent fields: z has no run and y no
    // threadId, while y's missing options are listed as an empty array.
    EXPECT_EQ(got.json_text,
              R"([{"id":"z","text":"first","options":["x"],"developmentId":"d","threadId":"t","by":"agent",)"
              R"("at":"2026-01-01T00:00:00Z"},{"id":"y","text":"second","options":[],"developmentId":"d",)"
              R"("run":2,"by":"pilot","at":"2026-01-01T00:00:09Z"}])");
}

}  // namespace
}  // namespace tarnwick::questions::testing
