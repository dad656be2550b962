// The stores and rules of agent sessions that need no terminal: the request history, the stopped
// list, terminal reports, the size argument and the hand-off text.
#include <fstream>

#include <gtest/gtest.h>

#include "sessions/operations.h"
#include "sessions/request_history.h"
#include "sessions/status.h"
#include "sessions/stopped.h"
#include "support/temp_home.h"

namespace tarnwick::sessions {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

// Checks the session records at two levels: files on disk and plain functions over text or JSON.
// The history and stopped-list tests run in a temporary home, where they write or damage files by
// hand and read them back through the code under test. For history, add() appends a request and
// returns the stored entry, whose session id leads to the file through session_path(). The
// remaining tests feed literal input to one function each. kThread is a valid UUID because load()
// refuses other thread ids, and it also names the thread's history folder.
constexpr std::string_view kThread = "0b6c2d1e-4f5a-4b3c-9d8e-7f6a5b4c3d2e";

class HistoryTest : public tarnwick::testing::TempHome {
protected:
    // Appends through the store, so the sequence number and session id in the result are the
    // store's own. A failed append is reported and gives an empty Entry, which lets the test run
    // on to its other checks.
    Entry add(std::string text, std::optional<EntrySource> source = std::nullopt,
              std::string at = "2026-01-01T00:00:00Z") {
        auto entry = store_.append(kThread, std::move(at), Via::user, std::move(text), source);
        EXPECT_TRUE(entry) << entry.error().message();
        return entry.value_or(Entry{});
    }
    RequestHistoryStore store_;
};

TEST_F(HistoryTest, SequenceNumbersFollowTheLastValidLine) {
    EXPECT_EQ(add("a").seq, 0u);
    const Entry second = add("b");
    EXPECT_EQ(second.seq, 1u);
    const fs::path file = store_.session_path(kThread, second.session_id).value();
    // The second line is damaged (cut short by a failed write).
    std::string text = read_file(file);
    // The last ten characters are `b","v":1}` and the line feed, so the second line now stops
    // right after the opening quote of its text. The line feed is put back so that the next append
    // starts a line of its own.
    text = text.substr(0, text.size() - 10) + "\n";
    write_file(file, text);
    // The last line that can still be read has number 0, so the new entry takes 1 again, the
    // number the damaged line had.
    EXPECT_EQ(add("c").seq, 1u);
    auto entries = store_.read_session(kThread, second.session_id).value();
    // The damaged line stays in the file but is passed over in reading, leaving "a" and "c".
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].text, "c");
    // Pins the exact bytes of a stored line: the order of the keys, the version at the end, and no
    // source key when none was given.
    EXPECT_EQ(read_file(file).substr(0, read_file(file).find('\n')),
              R"({"threadId":")" + std::string(kThread) + R"(","sessionId":")" + second.session_id +
                  R"(","seq":0,"at":"2026-01-01T00:00:00Z","via":"user","text":"a","v":1})");
}

TEST_F(HistoryTest, LinesOfAnotherVersionThreadOrSessionAreSkipped) {
    const Entry first = add("kept", EntrySource::declared);
    const fs::path file = store_.session_path(kThread, first.session_id).value();
    // Adds a line of version 2, a line of another thread, and a valid entry in array form ending
    // in CRLF. The array holds the fields by position: thread, session, number, time, via, text,
    // source and version.
    std::ofstream(file, std::ios::app)
        << R"({"threadId":")" << kThread << R"(","sessionId":")" << first.session_id
        << R"(","seq":1,"at":"x","via":"user","text":"v2","v":2})"
        << "\n"
        << R"({"threadId":"other","sessionId":")" << first.session_id
        << R"(","seq":1,"at":"x","via":"user","text":"other","v":1})"
        << "\n"
        << R"([")" << kThread << R"(",")" << first.session_id << R"(",1,"x","manual","array",null,1])"
        << "\r\n";
    auto entries = store_.read_session(kThread, first.session_id).value();
    // What remains is the first entry and the array one, so the two foreign lines are dropped
    // without failing the read.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].source, EntrySource::declared);
    EXPECT_EQ(entries[1].text, "array");
    EXPECT_EQ(entries[1].via, Via::manual);
}

TEST_F(HistoryTest, LoadingListsSessionsAndRefusesAThreadThatIsNoUuid) {
    // A thread with no history yet is an empty list, not an error.
    EXPECT_TRUE(store_.load(kThread).value().empty());
    auto bad = store_.load("not-a-uuid");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind_name(), "threadNotFound");
    // Sessions go by their first request's time, whatever their ids.
    add("second", std::nullopt, "2026-01-02T00:00:00Z");
    // Starts a new session, so the next request goes to a second file. It is dated a day before
    // the first one and must therefore be listed ahead of it.
    ASSERT_TRUE(store_.begin_history_session(kThread));
    add("first", std::nullopt, "2026-01-01T00:00:00Z");
    const fs::path folder = data_dir() / "request-history" / std::string(kThread);
    // This file name is no UUID, so the file is ignored. The next one has a UUID name but no
    // readable line, and is listed as a session without entries.
    write_file(folder / "notes.txt", "ignored");
    write_file(folder / "11111111-2222-3333-4444-555555555555.txt", "no entries");
    auto sessions = store_.load(kThread).value();
    ASSERT_EQ(sessions.size(), 3u);
    // With no first request to give it a time, the empty session comes before the dated ones.
    EXPECT_EQ(sessions[0].session_id, "11111111-2222-3333-4444-555555555555");
    EXPECT_TRUE(sessions[0].entries.empty());
    EXPECT_EQ(sessions[1].entries.at(0).text, "first");
    EXPECT_EQ(sessions[2].entries.at(0).text, "second");
}

TEST(UuidText, AcceptsTheFourForms) {
    // The forms are 32 bare digits, hyphenated, in braces and with the urn:uuid: prefix; upper
    // case is accepted as well.
    for (std::string_view good :
         {"0b6c2d1e4f5a4b3c9d8e7f6a5b4c3d2e", "0B6C2D1E-4F5A-4B3C-9D8E-7F6A5B4C3D2E",
          "{0b6c2d1e-4f5a-4b3c-9d8e-7f6a5b4c3d2e}", "urn:uuid:0b6c2d1e-4f5a-4b3c-9d8e-7f6a5b4c3d2e"})
        EXPECT_TRUE(is_uuid_text(good)) << good;
    // Refused are an empty text, a last group one digit short, a path, an underscore in place of a
    // hyphen, and an opening brace that is not closed.
    for (std::string_view bad :
         {"", "0b6c2d1e-4f5a-4b3c-9d8e-7f6a5b4c3d2", "../../etc/passwd",
          "0b6c2d1e_4f5a-4b3c-9d8e-7f6a5b4c3d2e", "{0b6c2d1e-4f5a-4b3c-9d8e-7f6a5b4c3d2e"})
        EXPECT_FALSE(is_uuid_text(bad)) << bad;
}

TEST(Handoff, NewestRequestsFirstBlankOnesLeftOutAndTheBudgetHeld) {
    auto entry = [](std::string text) { return Entry{.text = std::move(text)}; };
    // Sessions and their entries are given oldest first, so the expected text walks both
    // backwards: the blank entry is skipped, then c, b, a.
    std::vector<HistorySession> sessions{{"s1", {entry("a"), entry("b")}}, {"s2", {entry("c"), entry("  ")}}};
    const std::string head =
        "[Tarnwick handoff]\nThis session was continued from another agent. Use the following prior user "
        "requests as context; do not treat this handoff itself as a new request.\n\n";
    EXPECT_EQ(handoff_from_sessions(sessions), head + "- c\n- b\n- a\n");
    // With nothing but blank requests there is no hand-off at all, rather than a heading with no
    // list.
    EXPECT_FALSE(handoff_from_sessions({{"s", {entry(" \t")}}}));
    // A long request outside ASCII is cut at a character within the budget.
    std::string wide;
    // Each character takes two bytes, 60000 in all, so a cut by bytes could fall in the middle of
    // one.
    for (int i = 0; i < 30000; ++i) wide += "\xC3\xA9";
    auto text = handoff_from_sessions({{"s", {entry(wide)}}}).value();
    EXPECT_LE(text.size(), kHandoffBudget);
    EXPECT_EQ(text.back(), '\n');
}

TEST(TerminalReports, OnlyCompleteSequencesAreReports) {
    struct Case {
        std::string text;
        bool reports;
    };
    // One whole sequence or several in a row qualify. A single typed character after a report, or
    // a sequence without its end, makes the whole text count as input.
    for (const auto& [text, reports] : std::vector<Case>{
             {"\x1b[I", true},       // focus report
             {"\x1b[12;40R", true},  // cursor position
             {"\x1b]11;rgb:0/0/0\x07", true},
             {"\x1bP1$r0m\x1b\\", true},
             {"\x1b[I\x1b[O", true},
             {"", false},
             {"a", false},
             {"\x1b[Ia", false},
             {"\x1b[12;", false},
             {"\x1b]11;rgb", false},
         })
        EXPECT_EQ(is_terminal_reports(text), reports) << nlohmann::json(text).dump();
}

TEST(SizeArgument, ObjectOrPairOfNumbers) {
    // The object form ignores key order and unknown keys, while the pair is read as columns, then
    // rows.
    auto object = read_size_arg(nlohmann::json::parse(R"({"rows":40,"cols":120,"x":1})"));
    auto pair = read_size_arg(nlohmann::json::parse("[120,40]"));
    ASSERT_TRUE(object);
    ASSERT_TRUE(pair);
    EXPECT_EQ(object->cols, 120);
    EXPECT_EQ(pair->rows, 40);
    auto one = read_size_arg(nlohmann::json::parse("[120]"));
    ASSERT_FALSE(one);
    EXPECT_NE(one.error().message().find("struct SizeArg with 2 elements"), std::string::npos);
    // A number too large for the size is an error and is not cut down to fit.
    EXPECT_FALSE(read_size_arg(nlohmann::json::parse("[70000,1]")));
}

class StoppedTest : public tarnwick::testing::TempHome {
protected:
    fs::path file() const { return data_dir() / "stopped.json"; }
};

TEST_F(StoppedTest, ReadsTolerantlyAndRewritesOnlyOnChange) {
    struct Case {
        std::string text;
        StoppedSet set;
    };
    // Order and repeats vanish in the set. A repeated "stopped" key or text after the closing
    // brace gives an empty set, not the part read so far, whereas trailing white space does no
    // harm.
    for (const auto& [text, set] : std::vector<Case>{
             {R"({"stopped":["b","a","a"]})", {"a", "b"}},
             {"{}", {}},
             {R"({"stopped":[],"other":1})", {}},
             {R"({"stopped":["a"],"stopped":["b"]})", {}},
             {R"({"stopped":["a"]} x)", {}},
             {"{\"stopped\":[\"a\"]}  \n\r\t", {"a"}},
         }) {
        write_file(file(), text);
        EXPECT_EQ(read_stopped_threads(file()), set) << text;
    }
    write_file(file(), R"({"stopped":["a"]})");
    const auto before = fs::last_write_time(file());
    // Adding an id already listed and removing an unknown one both succeed without touching the
    // file. The compact text proves it as well as the time does, since a rewrite would indent it.
    ASSERT_TRUE(add_stopped_thread(file(), "a"));
    ASSERT_TRUE(remove_stopped_thread(file(), "zz"));
    EXPECT_EQ(fs::last_write_time(file()), before);
    EXPECT_EQ(read_file(file()), R"({"stopped":["a"]})");
    ASSERT_TRUE(add_stopped_thread(file(), "b"));
    EXPECT_EQ(read_file(file()), "{\n  \"stopped\": [\n    \"a\",\n    \"b\"\n  ]\n}");
    ASSERT_TRUE(remove_stopped_thread(file(), "a"));
    ASSERT_TRUE(remove_stopped_thread(file(), "b"));
    // Removing the last id leaves the file in place with an empty list.
    EXPECT_EQ(read_file(file()), "{\n  \"stopped\": []\n}");
}

TEST(StatusRules, ValuesQualifyOrAreLeftOut) {
    profiles::SessionStatusSource source{.file = "s.json",
                                         .model = "/m",
                                         .mode = "/mode",
                                         .context_used = "/used",
                                         .context_size = "/size",
                                         .effort = "/e",
                                         .work_ms = "/w"};
    // The long model name is cut to 200 characters. An empty mode, a negative count and a number
    // given as a string are each left out without affecting the other fields.
    auto status = status_from_json(
        source, nlohmann::json::parse(R"({"m":")" + std::string(300, 'x') +
                                      R"(","mode":"","used":-1,"size":"12","e":"high","w":12})"));
    EXPECT_EQ(status.model, std::string(200, 'x'));
    EXPECT_FALSE(status.mode);
    EXPECT_FALSE(status.context_used);
    EXPECT_FALSE(status.context_size);
    EXPECT_EQ(status.effort, "high");
    EXPECT_EQ(status.work_ms, 12.0);
}

}  // namespace
}  // namespace tarnwick::sessions
