// The conversation store over real files: folding, listing a thread's conversations, and the scan
// the workbench's watcher announces from.
#include "conversations/store.h"

#include <nlohmann/json.hpp>

#include "conversations/watch.h"
#include "support/temp_home.h"

namespace tarnwick::conversations {
namespace {

using nlohmann::json;
using tarnwick::testing::write_file;

// Makes the first line of a conversation file, ended by its newline. The opening text "hello"
// counts as message 1, and the opener stands both in "by" and in "from".
std::string open_line(const std::string& id, const std::string& from, const std::string& to) {
    return json{{"op", "open"},
                {"id", id},
                {"at", "2026-01-01T00:00:00Z"},
                {"by", from},
                {"subject", "s"},
                {"text", "hello"},
                {"from", {{"thread", from}, {"project", "/a"}}},
                {"to", {{"thread", to}, {"project", "/b"}}}}
               .dump() +
           "\n";
}

class ConversationStore : public tarnwick::testing::TempHome {
protected:
    // The listing takes only a thread id and finds the folder by itself, so files must be written
    // exactly here to be seen.
    fs::path folder() const { return data_dir() / "conversations"; }
};

TEST_F(ConversationStore, FoldsMessagesReadsAndTheFirstClose) {
    const auto file = folder() / "c1.jsonl";
    // Each line tries one rule of the fold. The blank line, the message without text, the second
    // open and the cut-off last line add nothing, and a carriage return before the newline is
    // accepted. The messages left are "hello", "two" and "after", the last one counted although it
    // follows the close.
    write_file(file, "\n" + open_line("c1", "a", "b") +
                         R"({"op":"message","by":"b","at":"t2"})"
                         "\n"
                         R"({"op":"message","by":"b","at":"t2","text":"two"})"
                         "\r\n"
                         R"({"op":"read","by":"a","upto":-1})"
                         "\n"
                         R"({"op":"read","by":"a","upto":1.5})"
                         "\n"
                         R"({"op":"read","by":"a","upto":2})"
                         "\n"
                         R"({"op":"close","by":"b","at":"t3","agreement":"deal"})"
                         "\n"
                         R"({"op":"close","by":"a","at":"t4"})"
                         "\n"
                         R"({"op":"open","id":"x"})"
                         "\n"
                         R"({"op":"message","by":"a","text":"after"})"
                         "\n"
                         R"({"op":"message","by":"a","te)");
    const auto read = read_conversation(file);
    // Two layers: the outer one is empty when reading failed, the inner one when there is no
    // conversation. Both must hold before the double dereference.
    ASSERT_TRUE(read && *read);
    const auto& c = **read;
    ASSERT_EQ(c.messages.size(), 3u);
    EXPECT_EQ(c.messages[1].text, "two");
    EXPECT_EQ(c.messages[1].number, 2u);
    EXPECT_EQ(c.messages[2].text, "after");
    // Of the three reads by "a" a single entry remains, with the whole number 2; neither -1 nor
    // 1.5 shows up in it.
    ASSERT_EQ(c.reads.size(), 1u);
    EXPECT_EQ(c.reads[0].upto, 2u);
    ASSERT_TRUE(c.closed);
    // The first close stands: the later one by "a" replaces neither the closer nor the agreement.
    EXPECT_EQ(c.closed->by, "b");
    EXPECT_EQ(c.closed->agreement, "deal");
    // The listing looks at the first line only, so a leading blank line hides the file from it.
    EXPECT_EQ(list_thread_conversations("a").value(), std::vector<fs::path>{});
}

TEST_F(ConversationStore, ListsTheThreadsConversationsInPathOrder) {
    // With nothing written yet the answer is an empty list, not a failure.
    EXPECT_EQ(list_thread_conversations("a").value(), std::vector<fs::path>{});
    // Written out of order, so the sorted answer is not just the order of writing. Thread "a"
    // receives c2 and opens c1; c3 has other threads, c4 and c5 lack the exact ".jsonl" ending,
    // and c6 is empty.
    write_file(folder() / "c2.jsonl", open_line("c2", "x", "a"));
    write_file(folder() / "c1.jsonl", open_line("c1", "a", "y"));
    write_file(folder() / "c3.jsonl", open_line("c3", "x", "y"));
    write_file(folder() / "c4.json", open_line("c4", "a", "y"));
    write_file(folder() / "c5.JSONL", open_line("c5", "a", "y"));
    write_file(folder() / "c6.jsonl", "");
    EXPECT_EQ(list_thread_conversations("a").value(),
              (std::vector<fs::path>{folder() / "c1.jsonl", folder() / "c2.jsonl"}));
    // A file that is not there and an empty one are both answered as a success without a
    // conversation.
    EXPECT_EQ(read_conversation(folder() / "missing.jsonl").value(), std::nullopt);
    EXPECT_EQ(read_conversation(folder() / "c6.jsonl").value(), std::nullopt);
    // The byte 0xFF never occurs in UTF-8. The first line is sound, yet the whole read fails
    // instead of returning the part before it.
    write_file(folder() / "bad.jsonl", open_line("bad", "a", "y") + "\xff\n");
    EXPECT_TRUE(read_conversation(folder() / "bad.jsonl")
                    .error()
                    .message()
                    .starts_with("the conversation store could not be read or written: "));
}

TEST_F(ConversationStore, ScanAnnouncesNewAndGrownFilesOnce) {
    write_file(folder() / "old.jsonl", open_line("old", "a", "b"));
    // Carries what was seen from one scan to the next, and each scan updates it. It starts empty,
    // so the first scan reports the file that is already there, and the second reports nothing.
    ConversationSnapshot snapshot;
    EXPECT_EQ(scan_conversations(folder(), snapshot).size(), 1u);
    EXPECT_TRUE(scan_conversations(folder(), snapshot).empty());
    write_file(folder() / "new.jsonl", open_line("new", "b", "a"));
    write_file(folder() / "old.jsonl", open_line("old", "a", "b") + R"({"op":"message","by":"b","text":"x"})"
                                                                    "\n");
    // An open line cut off before its end is not announced: three files differ from the last scan,
    // but two changes come back.
    write_file(folder() / "half.jsonl", R"({"op":"open")");
    auto changes = scan_conversations(folder(), snapshot);
    ASSERT_EQ(changes.size(), 2u);
    // The order of the scan is not relied on. False sorts before true, so the grown file comes
    // first and the newly opened one second.
    std::ranges::sort(changes, {}, &ConversationChange::opened);
    EXPECT_EQ(conversation_event(changes[0]), (std::pair<std::string_view, std::string>(
                                                  "conversations_changed", R"({"threadIds":["a","b"]})")));
    // The thread ids keep the order opener, then receiver; they are not sorted, as "b" before "a"
    // shows.
    EXPECT_EQ(conversation_event(changes[1]),
              (std::pair<std::string_view, std::string>(
                  "conversation_opened", R"({"conversationId":"new","threadIds":["b","a"]})")));
    // Rewritten to the same size: nothing.
    write_file(folder() / "new.jsonl", open_line("new", "b", "a"));
    // The half-written file is still there as well, and stays unannounced.
    EXPECT_TRUE(scan_conversations(folder(), snapshot).empty());
}

}  // namespace
}  // namespace tarnwick::conversations
