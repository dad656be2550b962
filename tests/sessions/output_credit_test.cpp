// A thread's agent held back by the credit of the page that draws its output, on a real pseudo
// terminal: a page that follows and grants nothing holds the agent at the window; granting what
// arrived lets every line through; a killed session's output ends without credit.
#include <sys/stat.h>

#include "session_fixture.h"
#include "support/numbered_lines.h"
#include "term/output_pump.h"

namespace tarnwick::sessions::testing {
namespace {

const std::string kFloodThread(kThreadId);
// About 14.9 MB, well over the window.
constexpr int kFloodLines = 2000000;
static_assert(term::credit_window + term::credit_window / 2 < 14'800'000,
              "the flood is to be well over the window");

class SessionCreditTest : public SessionTest {
protected:
    SessionCreditTest() {
        write_file(bin_ / "flood-standin", "#!/bin/sh\nstty -echo\necho flood ready\nread go\nseq 1 " +
                                               std::to_string(kFloodLines) +
                                               "\necho flood done\nexec cat >/dev/null\n");
        ::chmod((bin_ / "flood-standin").c_str(), 0755);
        profile("flood", {{"command", "flood-standin"}});
        thread("flood");
    }
    // The output is ASCII: its length is its count of UTF-16 units.
    std::uint64_t units() { return output().size(); }
};

TEST_F(SessionCreditTest, AnAgentIsHeldAtTheWindowUntilThePageGrantsAndThenLosesNoLine) {
    ASSERT_TRUE(session_start(ctx_, kFloodThread, std::nullopt, SizeArg{100, 30}));
    ASSERT_TRUE(eventually([&] { return output().find("flood ready") != std::string::npos; })) << output();
    ASSERT_TRUE(session_output_credit(ctx_, kFloodThread, "main", {.units = 0}));
    const std::uint64_t before = units();
    ASSERT_TRUE(session_write(ctx_, kFloodThread, "go\r", std::nullopt, std::nullopt));

    ASSERT_TRUE(
        eventually([&] { return units() - before >= term::credit_window; }, std::chrono::seconds(60)));
    EXPECT_FALSE(eventually([&] { return units() - before > term::credit_window + term::batch_limit; },
                            std::chrono::seconds(1)));

    std::uint64_t granted = before;
    while (output().find("flood done") == std::string::npos) {
        ASSERT_TRUE(eventually([&] { return units() > granted; }, std::chrono::seconds(60))) << "no output";
        const std::uint64_t arrived = units();
        ASSERT_TRUE(session_output_credit(ctx_, kFloodThread, "main", {.units = arrived - granted}));
        granted = arrived;
    }

    EXPECT_EQ(tarnwick::testing::numbered_lines_through(output()), kFloodLines);
}

TEST_F(SessionCreditTest, AKilledSessionEndsWithoutCreditAndAGoneOneRefusesIt) {
    ASSERT_TRUE(session_start(ctx_, kFloodThread, std::nullopt, SizeArg{100, 30}));
    ASSERT_TRUE(eventually([&] { return output().find("flood ready") != std::string::npos; })) << output();
    ASSERT_TRUE(session_output_credit(ctx_, kFloodThread, "main", {.units = 0}));
    ASSERT_TRUE(session_write(ctx_, kFloodThread, "go\r", std::nullopt, std::nullopt));
    ASSERT_TRUE(eventually([&] { return units() >= term::credit_window; }, std::chrono::seconds(60)));

    ASSERT_TRUE(sessions_.kill_session(kFloodThread));
    EXPECT_TRUE(eventually([&] { return !events("session_exit").empty(); }, std::chrono::seconds(30)));
    auto refused = session_output_credit(ctx_, kFloodThread, "main", {.units = 1});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "sessionNotFound");
}

}  // namespace
}  // namespace tarnwick::sessions::testing
