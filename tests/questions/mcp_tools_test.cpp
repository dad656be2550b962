// The question tools of the real tarnwick-mcp program against the question store, answered through
// the workbench's own question_answer command.
#include <chrono>
#include <thread>

#include "fixture.h"
#include "mcp/mcp_session.h"
#include "mcp/tools.h"
#include "support/log_test_support.h"
#include "support/temp_home.h"

namespace tarnwick::questions::testing {
namespace {

using namespace std::chrono_literals;
using tarnwick::testing::McpSession;
using tarnwick::testing::write_file;

// Seeds the home with three threads and one development. The threads tq and other are members of
// dev1, while lone belongs to none, which gives the tests an asker, a stranger from the same
// development and a thread that cannot ask.
class QuestionTools : public QuestionsTest {
protected:
    // The base fixture is constructed first, so the temporary home is in place when these files
    // are written, and they exist before any test starts a session.
    QuestionTools() {
        for (const std::string id : {"tq", "other", "lone"})
            write_file(quorrel_home() / "threads" / (id + ".json"),
                       json{{"id", id},
                            {"name", id},
                            {"roots", json::array()},
                            {"agentProfileId", "p"},
                            {"createdAt", "2024-01-01T00:00:00Z"}}
                           .dump());
        write_file(
            quorrel_home() / "developments" / "dev1.json",
            R"({"id":"dev1","name":"D","threads":[{"id":"tq","role":"writer"},{"id":"other","role":"reader"}]})");
    }
    static json error_of(const json& result) { return tarnwick::testing::result_value(result)["error"]; }
};

TEST_F(QuestionTools, AskedWaitedForAndAnsweredInTheWorkbench) {
    McpSession agent("tq");
    // The blanks and the line feed around the question and its first option are there to be
    // trimmed; the list below shows the texts without them.
    const auto asked =
        agent.ok("ask_question", {{"question", "  Which port?\n"}, {"options", {" 80 ", "443"}}});
    const std::string id = asked["id"];
    const auto listed = value("questions_list");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["text"], "Which port?");
    EXPECT_EQ(listed[0]["options"], json::array({"80", "443"}));
    // The agent passed neither id. The thread is the one its session was opened for, and the
    // development is the one that lists this thread as a member.
    EXPECT_EQ(listed[0]["developmentId"], "dev1");
    EXPECT_EQ(listed[0]["threadId"], "tq");
    // Without wait_seconds an open question is reported as pending, which is a successful result
    // and not an error.
    EXPECT_EQ(agent.ok("wait_answer", {{"id", id}}), json({{"ok", true}, {"state", "pending"}}));

    // The waiting side runs in this process, so the answer is given once its wait is under way.
    tarnwick::testing::ScopedEnv as_asker("TARNWICK_THREAD", "tq");
    // The counter is read before the thread starts, so a step taken right away still counts as
    // progress.
    const auto steps = mcp::tool_wait_steps();
    json answer;
    std::thread waiting([&] {
        // 60 is the longest wait the tool accepts. The answer given below should end it early.
        answer = mcp::tool_result(mcp::call_tool("wait_answer", {{"id", id}, {"wait_seconds", 60u}}));
    });
    // A failed expectation must not leave the test here: returning while the thread is still
    // joinable would terminate the whole program.
    EXPECT_TRUE(tarnwick::testing::wait_until([&] { return mcp::tool_wait_steps() > steps; }));
    EXPECT_EQ(value("question_answer", {{"id", id}, {"text", ""}, {"choice", 1}}), json());
    // The thread writes the result into a local of this test, so it may be read only after the
    // join.
    waiting.join();
    EXPECT_EQ(answer["structuredContent"],
              json({{"answer", ""}, {"choice", 1}, {"ok", true}, {"state", "answered"}}));

    // This thread is in the same development as the asker and is refused all the same, so the
    // answer belongs to the asking thread and not to the development.
    McpSession stranger("other");
    EXPECT_EQ(error_of(stranger.call("wait_answer", {{"id", id}}))["code"], "not_yours");
}

TEST_F(QuestionTools, WithdrawnAndPendingThroughAWait) {
    McpSession agent("tq");
    const std::string id = agent.ok("ask_question", {{"question", "Go on?"}})["id"];
    // A wait that runs out gives the same pending state as no wait, and the question stays open
    // for the withdrawal that follows.
    EXPECT_EQ(agent.ok("wait_answer", {{"id", id}, {"wait_seconds", 1}})["state"], "pending");
    value("questions_withdraw", {{"ids", {id}}, {"reason", "stopped"}});
    // A withdrawal reaches the agent as an ok result with its reason, so it has to look at the
    // state and not only at ok.
    EXPECT_EQ(agent.ok("wait_answer", {{"id", id}}),
              json({{"ok", true}, {"reason", "stopped"}, {"state", "withdrawn"}}));
}

TEST_F(QuestionTools, RefusalsWriteNothing) {
    McpSession agent("tq");
    McpSession lone("lone");
    struct Case {
        // A pointer, because the rows share the two running sessions.
        McpSession* session;
        std::string tool;
        json arguments;
        std::string code, message;
    };
    // One character over 64. It is expected to get the plain unknown_question answer, like any id
    // without a question.
    const std::string long_id(65, 'a');
    // Some rows also fix the order of the checks. The first sends a bogus argument and no
    // question, yet the missing development is what gets reported. The 501 letters stand between
    // two blanks, 503 characters in all, and the message says 501, so the length is taken after
    // trimming. The wait of 61 seconds is refused as an argument although no question x exists.
    for (const auto& [session, tool, arguments, code, message] : std::vector<Case>{
             {&lone,
              "ask_question",
              {{"bogus", 1}},
              "no_development",
              "this thread belongs to no development, and a question is asked in a development's tab; there "
              "is "
              "nobody to ask"},
             {&agent,
              "ask_question",
              {{"question", " \t "}},
              "invalid",
              "question must not be empty after trimming"},
             {&agent,
              "ask_question",
              {{"question", " " + std::string(501, 'q') + " "}},
              "invalid",
              "question must be at most 500 characters (got 501)"},
             {&agent,
              "ask_question",
              {{"question", "q"}, {"options", "a"}},
              "invalid_arguments",
              "'options' must be an array of strings"},
             {&agent,
              "ask_question",
              {{"question", "q"}, {"options", {"a", 1}}},
              "invalid_arguments",
              "'options' must be an array of strings"},
             {&agent,
              "ask_question",
              {{"question", "q"}, {"options", json(std::vector<std::string>(9, "o"))}},
              "invalid",
              "options must be at most 8 (got 9)"},
             {&agent,
              "ask_question",
              {{"question", "q"}, {"options", {"a", "  "}}},
              "invalid",
              "an option must not be empty after trimming"},
             {&agent,
              "wait_answer",
              {{"id", "x"}, {"wait_seconds", 61}},
              "invalid_arguments",
              "'wait_seconds' must be an integer between 0 and 60"},
             {&agent,
              "wait_answer",
              {{"id", "../questions/x"}},
              "unknown_question",
              "there is no question '../questions/x'"},
             {&agent,
              "wait_answer",
              {{"id", long_id}},
              "unknown_question",
              "there is no question '" + long_id + "'"},
         }) {
        const auto result = session->call(tool, arguments);
        // Both the code and the full message are compared, so rewording a refusal means changing
        // its row here.
        EXPECT_EQ(error_of(result)["code"], code) << tool << " " << arguments.dump();
        EXPECT_EQ(error_of(result)["message"], message) << tool;
    }
    // Even the store's folder is missing: a refused ask fails before anything is created, and
    // waiting for an unknown question creates nothing either. This holds only while no row asks
    // successfully.
    EXPECT_FALSE(fs::exists(store()));
    // A lone thread's wait still works: only asking needs a development.
    EXPECT_EQ(error_of(lone.call("wait_answer", {{"id", "nope"}}))["code"], "unknown_question");
}

}  // namespace
}  // namespace tarnwick::questions::testing
