/*
 * Runs error logging in child processes and checks both places a message goes: standard error,
 * which gets the bare text and a newline, and the day's log file, which gets one JSON record per
 * line. Each test makes its own scratch folder, hands the message over through the environment,
 * and reads the log after the child has run.
 */
#include "core/error_log.h"

#include <regex>

#include <gtest/gtest.h>

#include "diagnostics/log_file.h"
#include "support/log_test_support.h"
#include "support/temp_home.h"

namespace tarnwick::app {
namespace {

using namespace tarnwick::testing;
using diagnostics::local_today;
using diagnostics::log_file_name;

// Runs log_error in a fresh process (its log is set up once per process) and answers its standard
// error and the lines of its day file.
struct Logged {
    ChildResult child;
    // Stays empty when there is no day file, since the first getline then fails.
    std::vector<std::string> lines;
};

Logged log_in_child(const fs::path& scratch, const std::string& message, EnvChanges extra = {}) {
    fs::path quorrel = scratch / "quorrel";
    extra.emplace_back("QUORREL_HOME", quorrel.string());
    extra.emplace_back("TARNWICK_TEST_MESSAGE", message);
    Logged logged{run_child("error", extra, scratch), {}};
    std::ifstream in(quorrel / "ui-state" / "logs" / log_file_name(local_today()), std::ios::binary);
    for (std::string line; std::getline(in, line);) logged.lines.push_back(line);
    return logged;
}

TEST(ErrorLog, StandardErrorGetsTheMessageAloneAndTheLogAnEscapedTextRecord) {
    TempDir scratch;
    const std::string message = "[tasks] said \"hi\" \\ then\nleft\ttab";
    auto logged = log_in_child(scratch.path(), message);
    ASSERT_EQ(logged.child.exit_code, 0);
    EXPECT_EQ(logged.child.standard_error, message + "\n");

    ASSERT_EQ(logged.lines.size(), 2u);  // open, error
    const std::string& line = logged.lines[1];
    // The time changes with each run, so it is captured from the line and put back into the
    // expected text; the rest is compared exactly.
    std::smatch ts;
    ASSERT_TRUE(std::regex_search(
        line, ts, std::regex(R"re(^\{"ts":"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3})",)re")))
        << line;
    EXPECT_EQ(line, "{\"ts\":\"" + ts[1].str() +
                        R"(","kind":"error","text":"[tasks] said \"hi\" \\ then\nleft\ttab"})");
    EXPECT_EQ(nlohmann::json::parse(line)["text"], message);
}

TEST(ErrorLog, EmptyMessageGivesAnEmptyLineAndAnEmptyText) {
    TempDir scratch;
    auto logged = log_in_child(scratch.path(), "");
    ASSERT_EQ(logged.child.exit_code, 0);
    EXPECT_EQ(logged.child.standard_error, "\n");
    ASSERT_EQ(logged.lines.size(), 2u);
    auto record = nlohmann::json::parse(logged.lines[1]);
    EXPECT_EQ(record["kind"], "error");
    EXPECT_EQ(record["text"], "");
    // An absent thread is left out, not written as null or empty.
    EXPECT_FALSE(record.contains("thread"));
}

TEST(ErrorLog, StandardErrorLineIsWrittenWhenTheLogIsOff) {
    TempDir scratch;
    auto logged = log_in_child(scratch.path(), "[ipc] a run event could not be emitted: gone",
                               {{"TARNWICK_LOG", "off"}});
    EXPECT_EQ(logged.child.exit_code, 3);  // no log in that process
    EXPECT_EQ(logged.child.standard_error, "[ipc] a run event could not be emitted: gone\n");
    // With the log off, even the folder named by QUORREL_HOME is not created.
    EXPECT_FALSE(fs::exists(scratch.path() / "quorrel"));
}

}  // namespace
}  // namespace tarnwick::app
