/*
 * Checks how one day of the log is read back in pages, and how the days that have a file are
 * listed. The fixture writes a day file under the temporary home, and read_log_day finds it from
 * the day text alone. Pages are cut from the end backwards: before is an exclusive upper line
 * index, offset is the index of the first line returned, and total counts the lines of the day. A
 * day without a file gives a page marked missing, while a file that exists but cannot be opened
 * gives an error.
 */
#include "diagnostics/log_read.h"

#include <gtest/gtest.h>

#include "diagnostics/log_file.h"
#include "support/temp_home.h"
#include "support/unprivileged.h"

namespace tarnwick::diagnostics {
namespace {

using namespace tarnwick::testing;

class DiagnosticsRead : public TempHome {
protected:
    fs::path logs() const { return data_dir() / "logs"; }
    void write_day(std::string_view day, std::string_view content) {
        write_file(logs() / ("tarnwick-" + std::string(day) + ".log"), content);
    }
    void write_numbered_lines(std::string_view day, int count) {
        std::string content;
        for (int i = 0; i < count; ++i) content += "line " + std::to_string(i) + "\n";
        write_day(day, content);
    }
    // Fails the test when the read gives an error, then goes on with a default page so that the
    // caller's checks still run. A test that expects an error calls read_log_day directly.
    static DiagnosticsPage read(std::optional<std::string_view> day, std::optional<std::uint64_t> before = {},
                                std::optional<std::uint64_t> limit = {}) {
        auto page = read_log_day(day, before, limit);
        EXPECT_TRUE(page.has_value());
        return page.value_or(DiagnosticsPage{});
    }
};

// Relies on write_numbered_lines, where the number in the text equals the line's index. Only the
// size and both ends are compared. With count 0 it returns before front() and back(), which are
// undefined on an empty vector, and leaves offset to the caller.
void expect_numbered(const DiagnosticsPage& page, int first, int count) {
    ASSERT_EQ(page.lines.size(), static_cast<std::size_t>(count));
    if (count == 0) return;
    EXPECT_EQ(page.lines.front(), "line " + std::to_string(first));
    EXPECT_EQ(page.lines.back(), "line " + std::to_string(first + count - 1));
    EXPECT_EQ(page.offset, static_cast<std::uint64_t>(first));
}

TEST_F(DiagnosticsRead, PagesBackwardsThroughALongDay) {
    write_numbered_lines("2025-03-07", 5000);
    struct Case {
        std::optional<std::uint64_t> before, limit;
        int first, count;
    };
    // The default page size and the ceiling are both 2000, and a limit of 0 acts as 1. A before
    // past the end is pulled back to it: 9000 with limit 3 ends at 5000 and so starts at 4997.
    for (auto [before, limit, first, count] : std::initializer_list<Case>{
             {{}, {}, 3000, 2000},
             {3000, {}, 1000, 2000},
             {1000, {}, 0, 1000},
             {100, 10, 90, 10},
             {{}, 0, 4999, 1},
             {{}, 10000, 3000, 2000},
             {{}, 1, 4999, 1},
             {0, {}, 0, 0},
             {9000, 3, 4997, 3},
         }) {
        // An absent value is printed as the largest 64-bit number.
        SCOPED_TRACE(::testing::Message()
                     << "before " << before.value_or(~0ull) << " limit " << limit.value_or(~0ull));
        auto page = read("2025-03-07", before, limit);
        expect_numbered(page, first, count);
        EXPECT_EQ(page.total, 5000u);
        EXPECT_FALSE(page.missing);
        if (count == 0) {
            EXPECT_EQ(page.offset, 0u);
        }
    }
}

TEST_F(DiagnosticsRead, TrailingEmptyLineIsHiddenOnlyOnTheLatestPage) {
    struct Case {
        std::string_view content;
        std::optional<std::uint64_t> before;
        std::vector<std::string> lines;
        std::uint64_t total;
    };
    // A final line feed ends the last line and does not start another. In "a\nb\n\n" the third
    // line is empty: without before it is dropped and the total is 2, while a given before, even
    // 10, keeps it and makes the total 3. A carriage return stays part of its line.
    for (const auto& c : std::initializer_list<Case>{
             {"a\nb\n\n", {}, {"a", "b"}, 2},
             {"a\nb\n\n", 10, {"a", "b", ""}, 3},
             {"a\nb\n", {}, {"a", "b"}, 2},
             {"a\nb", {}, {"a", "b"}, 2},
             {"a\r\nb\r\n", {}, {"a\r", "b\r"}, 2},
             {"\n", {}, {}, 0},
             {"", {}, {}, 0},
             {"a\n\nb\n", {}, {"a", "", "b"}, 3},
         }) {
        write_day("2025-03-07", c.content);
        auto page = read("2025-03-07", c.before);
        EXPECT_EQ(page.lines, c.lines) << nlohmann::json(c.content).dump();
        EXPECT_EQ(page.total, c.total) << nlohmann::json(c.content).dump();
        EXPECT_FALSE(page.missing);
    }
}

TEST_F(DiagnosticsRead, LongLinesAcrossReadBuffersStayWhole) {
    std::string long_line(20000, 'x');
    write_day("2025-03-07", "first\n" + long_line + "\nlast\n");
    auto page = read("2025-03-07");
    ASSERT_EQ(page.lines.size(), 3u);
    EXPECT_EQ(page.lines[1], long_line);
    EXPECT_EQ(page.lines[2], "last");
}

TEST_F(DiagnosticsRead, DaysThatDoNotParseOrHaveNoFileGiveTheMissingPage) {
    write_numbered_lines("2025-03-07", 3);
    // 2025-03-08 is a real day without a file; the other texts do not parse. Both cases give a
    // page, not an error, so read() still succeeds.
    for (std::string_view day :
         {"2025-13-01", "yesterday", "2025-03", "2025-03-07-x", "", "2025-03-08", "../x"}) {
        auto page = read(day);
        EXPECT_TRUE(page.missing) << day;
        EXPECT_TRUE(page.lines.empty()) << day;
        EXPECT_EQ(page.total, 0u) << day;
        EXPECT_EQ(page.offset, 0u) << day;
    }
    // An unpadded day reads the padded file.
    auto page = read("2025-3-7");
    EXPECT_FALSE(page.missing);
    EXPECT_EQ(page.total, 3u);
}

TEST_F(DiagnosticsRead, NoDayMeansTodaysLocalFile) {
    // The name is built from the local date because a UTC date can differ from it around midnight.
    write_numbered_lines(diagnostics::day_text(diagnostics::local_today()), 4);
    auto page = read(std::nullopt);
    EXPECT_FALSE(page.missing);
    expect_numbered(page, 0, 4);
}

TEST_F(DiagnosticsRead, ABrokenByteSequenceBecomesOneReplacementCharacter) {
    // The first literal is split after \xff because a hex escape takes in the hex digits that
    // follow it, and b is one.
    write_day("2025-03-07",
              "a\xff"
              "b\n"
              "\xe2\x82x\n"
              "\xf0\x9f\x98\x80\n"
              "\xc0\xaf\n"
              "\xed\xa0\x80\n"
              "end\xe2\x82");
    auto page = read("2025-03-07");
    // A sequence cut short counts as one fault, so E2 82 before x gives one mark. C0 AF gives one
    // mark for each byte, and so does ED A0 80, an encoded surrogate. The four bytes of U+1F600
    // are valid and stay.
    EXPECT_EQ(page.lines, (std::vector<std::string>{"a\uFFFDb", "\uFFFDx", "\U0001F600", "\uFFFD\uFFFD",
                                                    "\uFFFD\uFFFD\uFFFD", "end\uFFFD"}));
}

TEST_F(DiagnosticsRead, AFolderInPlaceOfTheFileIsMissing) {
    fs::create_directories(logs() / "tarnwick-2025-03-07.log");
    EXPECT_TRUE(read("2025-03-07").missing);
}

TEST_F(DiagnosticsRead, AnExistingFileThatCannotBeOpenedIsAnIoError) {
    write_numbered_lines("2025-03-07", 2);
    const fs::path file = logs() / "tarnwick-2025-03-07.log";
    fs::permissions(file, fs::perms::none);
    let_others_reach(file, root());
    // Permission bits do not stop root, so the read has to run as another user to be refused. The
    // lambda returns plain text: the error's kind, or "read" if the file could be opened after
    // all.
    EXPECT_EQ(run_as_unprivileged(
                  [] {
                      auto page = read_log_day("2025-03-07", std::nullopt, std::nullopt);
                      return page ? std::string("read") : std::string(page.error().kind_name());
                  },
                  logs()),
              "ioError");
}

TEST_F(DiagnosticsRead, PageJsonKeepsItsMemberOrder) {
    DiagnosticsPage page{{"x"}, 5, 4, false};
    // Compares the dumped text, because comparing parsed objects would not show the order.
    EXPECT_EQ(to_json(page).dump(), R"({"lines":["x"],"total":5,"offset":4,"missing":false})");
}

TEST_F(DiagnosticsRead, DaysAreTheDayFilesNewestFirst) {
    EXPECT_TRUE(list_log_days().empty());  // no logs folder
    write_day("2025-03-07", "");
    write_day("2025-03-09", "");
    // Neither this name nor tarnwick-latest.log holds a date, so both are left out of the list.
    write_file(logs() / "notes.txt", "");
    write_file(logs() / "tarnwick-latest.log", "");
    EXPECT_EQ(list_log_days(), (std::vector<std::string>{"2025-03-09", "2025-03-07"}));
    // Two names of one date give that day twice.
    write_day("2025-3-9", "");
    EXPECT_EQ(list_log_days(), (std::vector<std::string>{"2025-03-09", "2025-03-09", "2025-03-07"}));
}

}  // namespace
}  // namespace tarnwick::diagnostics
