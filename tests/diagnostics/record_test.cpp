/*
 * Checks the text of a log record, the names of the day files, and the way from the producers to
 * the file. A record is one line of JSON that starts with ts and kind, followed by thread if one
 * is given and then the caller's fields in their order. File names are built from a date and
 * parsed back into one. The last test goes through the process-wide log and its writer thread, so
 * it polls the file for its records instead of reading it once.
 */
#include "core/log_record.h"

#include <gtest/gtest.h>

#include "diagnostics/log_file.h"
#include "support/log_test_support.h"
#include "support/temp_home.h"

namespace tarnwick::diagnostics {
namespace {

using namespace tarnwick::testing;
using nlohmann::json;

// Date, then hour, minute, second and millisecond. The small values bring out the zero padding, as
// in 09:05:07.042.
const LocalTime kTime{{2026, 3, 1}, 9, 5, 7, 42};

TEST(DiagnosticLine, MembersInOrderWithoutSpaces) {
    EXPECT_EQ(diagnostic_line(kTime, "error", std::nullopt, {{"text", "[tasks] x"}}),
              R"({"ts":"2026-03-01T09:05:07.042","kind":"error","text":"[tasks] x"})");
    // An empty thread is written as an empty string; only an absent one leaves the member out.
    EXPECT_EQ(diagnostic_line(kTime, "session", "", {}),
              R"({"ts":"2026-03-01T09:05:07.042","kind":"session","thread":""})");
    EXPECT_EQ(diagnostic_line(kTime, "session", "t-1", {{"event", "exit"}}),
              R"({"ts":"2026-03-01T09:05:07.042","kind":"session","thread":"t-1","event":"exit"})");
}

TEST(DiagnosticLine, ValuesKeepTheirJsonTypes) {
    const Field fields[] = {
        {"n", 42},
        {"neg", -7},
        {"x", 1.5},
        {"b", true},
        {"z", nullptr},
        {"list", json::array({"a", 1})},
        {"obj", json{{"k", false}}},
        {"s", "say \"hi\"\\\nnext\ttab\x01"},
        {"ts", "keys are not checked"},
    };
    EXPECT_EQ(
        diagnostic_line(kTime, "k", std::nullopt, fields),
        R"({"ts":"2026-03-01T09:05:07.042","kind":"k","n":42,"neg":-7,"x":1.5,"b":true,"z":null,)"
        R"("list":["a",1],"obj":{"k":false},"s":"say \"hi\"\\\nnext\ttab\u0001","ts":"keys are not checked"})");
}

TEST(DiagnosticLine, BytesThatAreNotUtf8AreReplacedNotThrown) {
    // By default nlohmann's dump throws on text that is not UTF-8. Here the record is kept
    // instead, with U+FFFD in place of the broken byte, and the line still parses.
    std::string line = diagnostic_line(kTime, "k", "t\xff", {{"text", "a\xc3"}});
    auto parsed = json::parse(line);
    EXPECT_EQ(parsed["thread"], "t\uFFFD");
    EXPECT_EQ(parsed["text"], "a\uFFFD");
}

TEST(LogFileNames, DateIsZeroPadded) {
    // The year is padded to four digits as well, so 987 becomes 0987.
    EXPECT_EQ(format_ts({{987, 1, 2}, 3, 4, 5, 6}), "0987-01-02T03:04:05.006");
    EXPECT_EQ(log_file_name({2026, 3, 7}), "tarnwick-2026-03-07.log");
    EXPECT_EQ(day_text({2026, 12, 31}), "2026-12-31");
}

TEST(LogFileNames, OnlyTarnwickYearMonthDayLogParses) {
    struct Case {
        std::string_view name;
        std::optional<LogDate> date;
    };
    // Numbers may lack their padding or carry a plus sign, and the year may have more than four
    // digits. The day is held to 1 to 31 whatever the month, so 31 February parses. An extra part,
    // a space, a doubled dash, a sign without digits or another ending makes the name fail.
    for (const auto& [name, date] : std::initializer_list<Case>{
             {"tarnwick-2026-03-07.log", LogDate{2026, 3, 7}},
             {"tarnwick-2026-3-7.log", LogDate{2026, 3, 7}},
             {"tarnwick-+2026-+3-07.log", LogDate{2026, 3, 7}},
             {"tarnwick-2026-02-31.log", LogDate{2026, 2, 31}},
             {"tarnwick-12026-12-01.log", LogDate{12026, 12, 1}},
             {"tarnwick-latest.log", std::nullopt},
             {"tarnwick-2026-13-01.log", std::nullopt},
             {"tarnwick-2026-00-01.log", std::nullopt},
             {"tarnwick-2026-03-00.log", std::nullopt},
             {"tarnwick-2026-03-32.log", std::nullopt},
             {"tarnwick-2026-03-01-a.log", std::nullopt},
             {"tarnwick-2026-03.log", std::nullopt},
             {"tarnwick--2026-03-01.log", std::nullopt},
             {"tarnwick-2026-03-07.txt", std::nullopt},
             {"tarnwick-2026-03-07.log.bak", std::nullopt},
             {"Tarnwick-2026-03-07.log", std::nullopt},
             {"tarnwick- 2026-03-07.log", std::nullopt},
             {"tarnwick-2026-+-07.log", std::nullopt},
             {"tarnwick-.log", std::nullopt},
             {"tarnwick-", std::nullopt},
         }) {
        EXPECT_EQ(parse_log_file_name(name), date) << name;
    }
}

TEST(LogFileNames, DaysBetweenFollowsTheCalendar) {
    // Counts from the first date to the second, so the result is negative when the second is
    // earlier.
    EXPECT_EQ(days_between({2026, 3, 1}, {2026, 3, 8}), 7);
    EXPECT_EQ(days_between({2024, 2, 28}, {2024, 3, 1}), 2);  // leap year
    EXPECT_EQ(days_between({2025, 12, 27}, {2026, 1, 3}), 7);
    EXPECT_EQ(days_between({2026, 3, 9}, {2026, 3, 8}), -1);
}

// The producers through the real process-wide log: QUORREL_HOME is set before the first record.
class Producers : public TempHome {
protected:
    // Rereads the whole day file until at least count records of the kind are in it, because the
    // writer thread works at its own pace. The last reading is what comes back, and it may hold
    // more than count, so callers assert the exact size before they index.
    std::vector<json> wait_for(std::string_view kind, std::size_t count = 1) {
        fs::path file = data_dir() / "logs" / log_file_name(local_today());
        std::vector<json> found;
        wait_until([&] { return (found = records_of_kind(read_log_records(file), kind)).size() >= count; });
        return found;
    }
};

TEST_F(Producers, RecordsReachTheDayFileThroughTheWriterThread) {
    record_diagnostic(false, "session", "t1", {{"event", "exit"}, {"code", 3}});
    record_operations_event("claimed", {{"task", "k-1"}});
    const std::string removed[] = {"GIT_DIR", "PATH"};
    record_run_env("run-key", removed);
    diagnostics_panic_hook(PanicInfo{"src/x.cpp", 12, 5, "boom"});
    diagnostics_panic_hook(PanicInfo{"src/y.cpp", 1, 2, std::nullopt});

    auto session = wait_for("session");
    ASSERT_EQ(session.size(), 1u);
    EXPECT_EQ(session[0]["thread"], "t1");
    EXPECT_EQ(session[0]["code"], 3);

    auto operations = wait_for("operations");
    ASSERT_EQ(operations.size(), 1u);
    // Compares the whole record, which also shows that it has no thread member. The time cannot be
    // known beforehand, so ts is copied from the record itself.
    EXPECT_EQ(
        operations[0].dump(),
        json({{"ts", operations[0]["ts"]}, {"kind", "operations"}, {"event", "claimed"}, {"task", "k-1"}})
            .dump());

    auto run = wait_for("run");
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0]["thread"], "run-key");
    EXPECT_EQ(run[0]["event"], "env");
    EXPECT_EQ(run[0]["removed"], json::array({"GIT_DIR", "PATH"}));

    // Two panics were sent, and waiting for just one could return before the second is written.
    auto panics = wait_for("panic", 2);
    ASSERT_EQ(panics.size(), 2u);
    EXPECT_EQ(panics[0]["at"], "src/x.cpp:12");
    // The column appears in the text but not in at. Without a message the text ends after the
    // position, with no colon and no second line.
    EXPECT_EQ(panics[0]["text"], "panicked at src/x.cpp:12:5:\nboom");
    EXPECT_EQ(panics[1]["text"], "panicked at src/y.cpp:1:2");

    // panic_here reports the place it is called from, so the file must be this one.
    auto here = panic_here("m");
    EXPECT_TRUE(here.file.ends_with("record_test.cpp"));
    EXPECT_GT(here.line, 0u);
}

}  // namespace
}  // namespace tarnwick::diagnostics
