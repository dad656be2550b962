// The questions a thread's agent asked are withdrawn when its session ends: nobody waits for their
// answers any more.
#include "questions/store.h"
#include "session_fixture.h"

namespace tarnwick::sessions::testing {
namespace {

// Both the asker of the questions and the thread whose session is started, so that the session's
// end applies to them.
const std::string kAsker(kThreadId);

// Reads the question's file each time. Open is tested first, then a withdrawal, which answers its
// reason; whatever else remains counts as "answered".
std::string state_of(const std::string& id) {
    auto q = questions::question_load(questions::question_file_path(id).value()).value().value();
    if (q.is_open()) return "open";
    if (auto* withdrawn = std::get_if<questions::WithdrawnState>(&q.state)) return withdrawn->reason;
    return "answered";
}

TEST_F(SessionTest, AKilledOrFailedSessionWithdrawsWhatItsThreadAsked) {
    const auto mine = questions::question_ask({.text = "a", .thread = kAsker, .development = "d"}).value();
    // The control: asked for another thread, it must stay open through both endings below.
    const auto other = questions::question_ask({.text = "b", .thread = "other", .development = "d"}).value();
    profile("standin");
    thread("standin");
    ASSERT_TRUE(session_start(ctx_, kAsker, std::nullopt, std::nullopt));
    ASSERT_TRUE(eventually([&] { return output().find("agent ready") != std::string::npos; }));
    ASSERT_TRUE(session_kill(ctx_, kAsker));
    EXPECT_EQ(state_of(mine), "session_ended");
    EXPECT_EQ(state_of(other), "open");
    // The bytes after the first withdrawal. They are compared only once the exit event has come,
    // so a late write from the session's own end would show too.
    const auto written = read_file(questions::question_file_path(mine).value());
    ignore_failure(session_kill(ctx_, kAsker), "nothing is open now: nothing more is written");
    EXPECT_TRUE(eventually([&] { return events("session_exit").size() == 1; }));
    EXPECT_EQ(read_file(questions::question_file_path(mine).value()), written);

    // An agent that fails to launch ends its session the same way.
    const auto asked_again =
        questions::question_ask({.text = "c", .thread = kAsker, .development = "d"}).value();
    profile("failing", {{"env", {{"AGENT_MODE", "fail"}}}});
    thread("failing");
    ASSERT_TRUE(session_start(ctx_, kAsker, std::nullopt, std::nullopt));
    ASSERT_TRUE(eventually([&] { return !events("session_launch_failed").empty(); }));
    EXPECT_EQ(state_of(asked_again), "session_ended");
    EXPECT_EQ(state_of(other), "open");
}

}  // namespace
}  // namespace tarnwick::sessions::testing
