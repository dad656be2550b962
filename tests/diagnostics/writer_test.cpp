/*
 * Drives the log writer by hand, mostly with fixed dates, and reads its files back as JSON
 * records. handle() takes a line with its own date or a checkpoint without text, opens the file it
 * needs and puts an open record in first. It also reports records that a full channel refused,
 * holds each file to a size cap, and gives up for good once the folder cannot be made. tick()
 * writes the collected output figures, and remove_old_files() goes by the date in the name. The
 * count of refused records and the output figures live outside the writer, so they carry over from
 * one test to the next.
 */
#include "diagnostics/writer.h"

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/log_record.h"
#include "diagnostics/log_file.h"
#include "diagnostics/output_stats.h"
#include "support/log_test_support.h"
#include "support/temp_home.h"

namespace tarnwick::diagnostics {
namespace {

using namespace tarnwick::testing;
using app::LogLine;

constexpr LogDate kDay{2026, 3, 7};
constexpr LogDate kNextDay{2026, 3, 8};

std::vector<app::LogField> open_fields() { return {{"fmt", 1}, {"boot", "b-1"}}; }

// The date goes in twice: into the text as ts, and beside it as the value that picks the file.
// force marks a line that is written even past the cap, and n lets a test tell lines of one kind
// apart.
LogLine line(const LogDate& date, std::string_view kind, bool force = false, int n = 0) {
    LocalTime time{date, 12, 0, 0, 0};
    return LogLine{diagnostic_line(time, kind, std::nullopt, {{"n", n}}), date, force};
}

std::vector<std::string> kinds(const std::vector<nlohmann::json>& records) {
    std::vector<std::string> found;
    // value() throws on JSON that is not an object, so such a record gets a marker that shows up
    // in the compared list.
    for (const auto& r : records) found.push_back(r.is_object() ? r.value("kind", "?") : "<not json>");
    return found;
}

class Writer : public ::testing::Test {
protected:
    // Clears the count of refused records left by an earlier test. Otherwise the writer would add
    // a dropped record, and the exact lists of kinds below would not match.
    void SetUp() override { take_dropped_records(); }
    fs::path folder() const { return dir_.path() / "ui-state" / "logs"; }
    fs::path day_file(const LogDate& date) const { return folder() / log_file_name(date); }
    std::vector<nlohmann::json> records(const LogDate& date) const {
        return read_log_records(day_file(date));
    }

    TempDir dir_;
};

TEST_F(Writer, EachDayFileOpensWithTheBootDescription) {
    DiagnosticsWriter writer(folder(), open_fields());
    writer.handle(line(kDay, "session", false, 1));
    writer.handle(line(kDay, "session", false, 2));

    auto found = records(kDay);
    ASSERT_EQ(kinds(found), (std::vector<std::string>{"open", "session", "session"}));
    EXPECT_EQ(found[0]["fmt"], 1);
    EXPECT_EQ(found[0]["boot"], "b-1");
    EXPECT_FALSE(found[0].contains("thread"));
    EXPECT_EQ(found[2]["n"], 2);
    // Lines end with a line feed and nothing else.
    std::string text = read_file(day_file(kDay));
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find("\r"), std::string::npos);
}

TEST_F(Writer, CheckpointOpensTodaysFileAtOnce) {
    DiagnosticsWriter writer(folder(), open_fields());
    // A LogLine without text is a checkpoint. Its date is left at the default and not used: the
    // file opened is today's.
    writer.handle(LogLine{std::nullopt, {}, false});
    EXPECT_EQ(kinds(records(local_today())), (std::vector<std::string>{"open"}));
    writer.handle(LogLine{std::nullopt, {}, false});  // already open: nothing more
    EXPECT_EQ(kinds(records(local_today())), (std::vector<std::string>{"open"}));
}

TEST_F(Writer, LinesGoToTheFileOfTheirOwnDate) {
    DiagnosticsWriter writer(folder(), open_fields());
    writer.handle(line(kDay, "a"));
    writer.handle(line(kNextDay, "b"));
    // Going back to the first date opens its file again, so a second open record stands before c.
    writer.handle(line(kDay, "c"));
    EXPECT_EQ(kinds(records(kDay)), (std::vector<std::string>{"open", "a", "open", "c"}));
    EXPECT_EQ(kinds(records(kNextDay)), (std::vector<std::string>{"open", "b"}));
}

TEST_F(Writer, AFileIsOnlyAppendedTo) {
    write_file(day_file(kDay), "earlier line\n");
    DiagnosticsWriter writer(folder(), open_fields());
    writer.handle(line(kDay, "a"));
    // The open record follows the text that was already there.
    EXPECT_TRUE(read_file(day_file(kDay)).starts_with("earlier line\n{\"ts\":"));
}

TEST_F(Writer, RefusedRecordsAreReportedBeforeTheNextLine) {
    auto [sender, receiver] = app::make_log_channel();
    // The default channel holds 4096 lines. Nothing is received yet, so exactly the last 5 of
    // these 4101 are refused and counted.
    for (int i = 0; i < 4096 + 5; ++i) offer_line(sender, line(kDay, "x", false, i));
    EXPECT_EQ(dropped_record_count(), 5u);

    DiagnosticsWriter writer(folder(), open_fields());
    // Empties the channel on this thread. The sender is still alive, so the loop ends when
    // try_receive gives something other than a line, not when the channel closes.
    for (;;) {
        auto received = receiver.try_receive();
        auto* got = std::get_if<LogLine>(&received);
        if (got == nullptr) break;
        writer.handle(std::move(*got));
    }
    // Reporting the count also takes it, so the same records are not reported twice.
    EXPECT_EQ(dropped_record_count(), 0u);

    // The dropped record is filed under today; the lines under their own date.
    auto today = records(local_today());
    auto dropped = records_of_kind(today, "dropped");
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0]["records"], 5);
    auto lines = records_of_kind(records(kDay), "x");
    ASSERT_EQ(lines.size(), 4096u);
    // Numbers 0 to 4095 arrived: a full channel refuses the newest lines and keeps the older ones.
    EXPECT_EQ(lines.front()["n"], 0);
    EXPECT_EQ(lines.back()["n"], 4095);
}

TEST_F(Writer, CheckpointReportsRefusedRecordsAfterOpening) {
    // With room for 2 lines, 3 of the 5 are refused.
    auto [sender, receiver] = app::make_log_channel(2);
    for (int i = 0; i < 5; ++i) offer_line(sender, line(kDay, "x"));
    DiagnosticsWriter writer(folder(), open_fields());
    writer.handle(LogLine{std::nullopt, {}, false});
    auto found = records(local_today());
    ASSERT_EQ(kinds(found), (std::vector<std::string>{"open", "dropped"}));
    EXPECT_EQ(found[1]["records"], 3);
}

TEST_F(Writer, PastTheCapOnlyForcedLinesAreWritten) {
    constexpr std::uint64_t cap = 1000;
    DiagnosticsWriter writer(folder(), open_fields(), cap);
    int n = 0;
    // Fills the file until it reaches the cap. file_size throws when there is no file, so a
    // missing one counts as below the cap. The last line may carry the size past 1000, since it
    // was let in while the file was still shorter.
    while (fs::exists(day_file(kDay)) ? fs::file_size(day_file(kDay)) < cap : true)
        writer.handle(line(kDay, "routine", false, n++));
    const auto size_at_cap = fs::file_size(day_file(kDay));
    writer.handle(line(kDay, "routine", false, n++));
    writer.handle(line(kDay, "error", true));
    writer.handle(line(kDay, "routine", false, n++));
    writer.handle(line(kDay, "panic", true));

    auto found = records(kDay);
    auto truncated = records_of_kind(found, "truncated");
    // The truncated record is written once, however many routine lines are held back after it. Its
    // bytes member is the size of the file just before that record was added.
    ASSERT_EQ(truncated.size(), 1u);
    EXPECT_EQ(truncated[0]["cap"], cap);
    EXPECT_EQ(truncated[0]["bytes"], size_at_cap);
    auto all = kinds(found);
    // end() - 3 below needs at least three records.
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()),
              (std::vector<std::string>{"truncated", "error", "panic"}));

    // The next day's file starts uncapped.
    writer.handle(line(kNextDay, "routine"));
    EXPECT_EQ(kinds(records(kNextDay)), (std::vector<std::string>{"open", "routine"}));
}

TEST_F(Writer, AProcessOpeningAFileAlreadyPast64MiBWritesOnlyForcedLines) {
    // A sparse file: 70 MB long without writing 70 MB.
    fs::create_directories(folder());
    { std::ofstream touch(day_file(kDay)); }
    constexpr std::uint64_t existing = 70'000'000;
    fs::resize_file(day_file(kDay), existing);

    // No cap is passed, so the default of 64 MiB applies, which is 64 * 1024 * 1024 = 67108864
    // bytes. The 70,000,000 bytes already in the file count towards it.
    DiagnosticsWriter writer(folder(), open_fields());
    writer.handle(line(kDay, "session"));
    writer.handle(line(kDay, "error", true));
    writer.handle(line(kDay, "run"));
    writer.handle(line(kDay, "operations", true));

    std::ifstream in(day_file(kDay), std::ios::binary);
    // Skips the hole, which reads as zero bytes and would not parse as JSON.
    in.seekg(static_cast<std::streamoff>(existing));
    std::vector<nlohmann::json> tail;
    for (std::string text; std::getline(in, text);) tail.push_back(nlohmann::json::parse(text));
    ASSERT_EQ(kinds(tail), (std::vector<std::string>{"open", "truncated", "error", "operations"}));
    EXPECT_EQ(tail[1]["cap"], 67108864);
    // The open record is written even in a file past the cap, and it is already counted here, so
    // the size is above the 70,000,000 bytes found at first.
    EXPECT_GT(tail[1]["bytes"].get<std::uint64_t>(), existing);
}

TEST_F(Writer, AFolderThatCannotBeMadeStopsTheLogForGood) {
    // A plain file named ui-state makes it impossible to create ui-state/logs.
    write_file(dir_.path() / "ui-state", "a file where the folder should be");
    DiagnosticsWriter writer(folder(), open_fields());
    writer.handle(line(kDay, "a", true));
    EXPECT_TRUE(writer.failed());
    // Now the folder could be made, but the failure is kept: neither a forced line nor a
    // checkpoint tries again.
    fs::remove(dir_.path() / "ui-state");
    writer.handle(line(kDay, "b", true));
    writer.handle(LogLine{std::nullopt, {}, false});
    EXPECT_FALSE(fs::exists(dir_.path() / "ui-state"));
}

TEST_F(Writer, FilesSevenOrMoreDaysOldAreRemovedAtStart) {
    struct Case {
        std::string_view name;
        bool kept;
    };
    // Seen from 2026-03-08, 1 March is seven days back and goes, while 2 March is six days back
    // and stays. A date in the future stays too. Names that do not parse are left alone, and the
    // unpadded 2026-3-1 is judged by its date like the padded form.
    const std::initializer_list<Case> cases = {
        {"tarnwick-2026-03-01.log", false},
        {"tarnwick-2025-12-31.log", false},
        {"tarnwick-2026-03-02.log", true},
        {"tarnwick-2026-03-08.log", true},
        {"tarnwick-2026-03-09.log", true},
        {"tarnwick-latest.log", true},
        {"tarnwick-2026-13-01.log", true},
        {"tarnwick-2026-03-01-a.log", true},
        {"notes.txt", true},
        {"tarnwick-2026-3-1.log", false},
    };
    for (const auto& c : cases) write_file(folder() / c.name, "x\n");
    DiagnosticsWriter writer(folder(), open_fields());
    writer.remove_old_files({2026, 3, 8});
    for (const auto& c : cases) EXPECT_EQ(fs::exists(folder() / c.name), c.kept) << c.name;

    // Across a year's end, on 2026-01-03: 2025-12-27 is seven days back, 2025-12-28 six.
    write_file(folder() / "tarnwick-2025-12-27.log", "");
    write_file(folder() / "tarnwick-2025-12-28.log", "");
    writer.remove_old_files({2026, 1, 3});
    EXPECT_FALSE(fs::exists(folder() / "tarnwick-2025-12-27.log"));
    EXPECT_TRUE(fs::exists(folder() / "tarnwick-2025-12-28.log"));
}

TEST_F(Writer, TickWritesOneOutputRecordPerKeyThenNothing) {
    // The arguments are the key, the size in bytes, and the time taken as seconds and nanoseconds.
    // The times sit on both sides of the class limits: 999,999 ns is still under 1 ms, while
    // 1,000,000 ns belongs to the next class.
    record_output_emit("t2", 10, 0, 5'000);
    record_output_emit("t1", 100, 0, 999'999);    // 999 us
    record_output_emit("t1", 300, 0, 1'000'000);  // 1000 us
    record_output_emit("t1", 50, 0, 9'999'999);   // 9999 us
    record_output_emit("t1", 1, 0, 10'000'000);   // 10 ms
    record_output_emit("t1", 1, 0, 999'999'999);  // just under 1 s
    record_output_emit("t1", 1, 2, 500);          // 2 s

    DiagnosticsWriter writer(folder(), open_fields());
    writer.tick();
    auto found = records(local_today());
    auto outputs = records_of_kind(found, "output");
    ASSERT_EQ(outputs.size(), 2u);
    // t1 comes first although t2 was recorded before it.
    EXPECT_EQ(outputs[0]["thread"], "t1");
    EXPECT_EQ(outputs[1]["thread"], "t2");

    std::vector<std::string> keys;
    // Takes the keys from the raw line, because nlohmann::json sorts the members of an object and
    // would lose their order.
    std::ifstream in(day_file(local_today()));
    for (std::string text; std::getline(in, text);)
        if (text.find(R"("kind":"output")") != std::string::npos) {
            keys = ordered_keys(text);
            break;
        }
    EXPECT_EQ(keys, (std::vector<std::string>{"ts", "kind", "thread", "chunks", "bytes", "largest",
                                              "emitUnder1ms", "emitUnder10ms", "emitUnder100ms",
                                              "emitUnder1s", "emitFrom1s", "emitMaxMicros"}));
    const auto& t1 = outputs[0];
    EXPECT_EQ(t1["chunks"], 6);
    // 100 + 300 + 50 + 1 + 1 + 1 = 453; the 10 bytes of t2 are counted apart.
    EXPECT_EQ(t1["bytes"], 453);
    EXPECT_EQ(t1["largest"], 300);
    EXPECT_EQ(t1["emitUnder1ms"], 1);
    EXPECT_EQ(t1["emitUnder10ms"], 2);
    EXPECT_EQ(t1["emitUnder100ms"], 1);
    EXPECT_EQ(t1["emitUnder1s"], 1);
    EXPECT_EQ(t1["emitFrom1s"], 1);
    // The slowest emit took 2 s and 500 ns. The figure is in whole microseconds, so the 500 ns are
    // cut off.
    EXPECT_EQ(t1["emitMaxMicros"], 2'000'000);

    // The first tick took the figures away, so without new output there is nothing to write.
    writer.tick();
    EXPECT_EQ(records_of_kind(records(local_today()), "output").size(), 2u);
}

TEST_F(Writer, WriterThreadWritesEveryLineAndEndsWithTheLastSender) {
    // Held by pointer so that reset() can destroy the sender while the test is still running. The
    // receiver has been moved into the thread by then.
    auto pair = std::make_unique<app::LogChannelPair>(app::make_log_channel());
    std::thread thread(diagnostics_writer, std::move(pair->receiver),
                       DiagnosticsWriter(folder(), open_fields()));
    for (int i = 0; i < 100; ++i) offer_line(pair->sender, line(kDay, "x", false, i));
    // The thread ends when the last sender is gone, so join() would wait forever without this.
    // Lines still in the channel are written first, which is why the file holds the open record
    // and all 100 lines.
    pair.reset();
    thread.join();
    auto found = records(kDay);
    ASSERT_EQ(found.size(), 101u);
    EXPECT_EQ(found.back()["n"], 99);
}

}  // namespace
}  // namespace tarnwick::diagnostics
