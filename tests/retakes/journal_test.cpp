// The retake journal over real files: what counts, which keys name a journal, the lines appended;
// and the task number a relaunch looks up in the general task list.
#include "retakes/journal.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_home.h"
#include "tasks/operations.h"
#include "tasks/register.h"

namespace tarnwick::retakes {
namespace {

using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

// Gives the tests that touch files a home folder of their own. The counting test below works on
// text alone and does without it.
class RetakeJournalTest : public tarnwick::testing::TempHome {};

// Returned without a line feed, so the cases choose the ending. Values go in unescaped, so a task
// with a quote in it has to be written by hand.
std::string line(const std::string& task, const std::string& kind) {
    return R"({"at":"2026-01-01T00:00:00Z","kind":")" + kind + R"(","run_ordinal":1,"task":")" + task + "\"}";
}

TEST(RetakeJournalCount, AutoLinesCountSinceTheLastReset) {
    const auto a = line("T-1", "auto"), r = line("T-1", "reset");
    struct Case {
        std::string text;
        std::uint32_t count;
    };
    // In the first case two auto lines come before the reset and one after it, so the count is 1;
    // with nothing after the reset it is 0.
    for (const auto& c :
         std::vector<Case>{{a + "\n" + a + "\n" + r + "\n" + a + "\n", 1},
                           {a + "\n" + a + "\n" + r + "\n", 0},
                           // other tasks, blank lines, damaged lines and unknown kinds count for nothing
                           {a + "\n\n" + line("T-2", "auto") + "\n{\"task\":\"T-1\",\"kind\":\n" +
                                line("T-1", "other") + "\n",
                            1},
                           // a last line without its line feed, and lines ending in CR LF
                           {a + "\r\n" + a, 2},
                           {"", 0}}) {
        EXPECT_EQ(count_in_journal(c.text, "T-1"), c.count) << c.text;
    }
    // An identifier JSON escapes is still found.
    EXPECT_EQ(count_in_journal(R"({"kind":"auto","task":"a\"b"})", "a\"b"), 1u);
}

TEST_F(RetakeJournalTest, EntriesAreAppendedAsWholeLinesAndCountedBack) {
    // The flag picks the kind: false appends an auto line, true a reset.
    ASSERT_TRUE(append_retake_entry("proj_1", "T-1", false, 7));
    ASSERT_TRUE(append_retake_entry("proj_1", "T-1", false, 8));
    const auto file = data_dir() / "retakes" / "proj_1.jsonl";
    const auto text = read_file(file);
    // Needs ordered_json: the plain json type sorts its keys, so the check of their order would
    // pass however the line was written.
    const auto first = nlohmann::ordered_json::parse(text.substr(0, text.find('\n')));
    std::vector<std::string> keys;
    for (const auto& [key, value] : first.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"at", "kind", "run_ordinal", "task"}));
    EXPECT_EQ(first["kind"], "auto");
    EXPECT_EQ(first["run_ordinal"], 7);
    EXPECT_EQ(count_auto_retakes("proj_1", "T-1").value(), 2u);
    ASSERT_TRUE(append_retake_entry("proj_1", "T-1", true, 9));
    EXPECT_EQ(count_auto_retakes("proj_1", "T-1").value(), 0u);
    EXPECT_EQ(count_auto_retakes("other", "T-1").value(), 0u) << "no journal counts nothing";
}

TEST_F(RetakeJournalTest, KeysOutsideTheirAlphabetNameNoJournal) {
    // One key is too long, one is empty, and the others hold a space, a dot or a slash. For these,
    // appending fails while counting gives 0 without an error.
    for (const std::string& key :
         {std::string(65, 'a'), std::string("a b"), std::string("a.b"), std::string(), std::string("../x")}) {
        EXPECT_FALSE(retake_journal_path(key)) << key;
        auto appended = append_retake_entry(key, "T-1", false, 1);
        ASSERT_FALSE(appended) << key;
        EXPECT_EQ(appended.error().kind_name(), "noHomeDir");
        EXPECT_EQ(count_auto_retakes(key, "T-1").value(), 0u);
    }
    // With 65 refused above, this fixes the longest key at 64 characters.
    EXPECT_TRUE(retake_journal_path(std::string(64, 'a')));
    // Neither the refused appends nor asking for a path creates the folder.
    EXPECT_FALSE(fs::exists(data_dir() / "retakes"));
}

TEST_F(RetakeJournalTest, AThreadOutsideEveryProjectCountsInNoProject) {
    EXPECT_EQ(project_key_of_thread("t1"), "no-project");
}

TEST_F(RetakeJournalTest, TheTaskNumberIsTheFirstRealizedTaskListingTheIdentifier) {
    auto file = *tasks::app_task_register_path();
    std::vector<std::uint64_t> ids;
    for (const char* text : {"unrealized", "first", "second"}) {
        auto added = tasks::add_task(file, {.text = text});
        ASSERT_TRUE(added);
        // The id that the calls below take is the number of line feeds before the place add_task
        // returned.
        ids.push_back(*tasks::count_line_feeds_before(file, *added));
    }
    // All three list T-1, but just the last two get realized: the first is passed over although it
    // comes earlier, and ids[1] is the answer.
    for (auto id : ids) ASSERT_TRUE(tasks::set_task_identifiers(file, id, {"T-1"}));
    ASSERT_TRUE(tasks::set_task_realized(file, ids[1], "d1"));
    ASSERT_TRUE(tasks::set_task_realized(file, ids[2], "d2"));
    EXPECT_EQ(app_task_number("T-1", std::nullopt).value(), ids[1]);
    // No task lists T-9, so the development decides and d2 leads to ids[2]. Without a development
    // there is nothing left to go by, and the lookup fails.
    EXPECT_EQ(app_task_number("T-9", std::string("d2")).value(), ids[2]);
    auto missing = app_task_number("T-9", std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind_name(), "taskNotRealized");
}

}  // namespace
}  // namespace tarnwick::retakes
