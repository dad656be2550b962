// A thread's latest conversation as the front end receives it through conversation_latest.
#include "threads/conversation_latest.h"

#include <nlohmann/json.hpp>

#include "support/temp_home.h"

namespace tarnwick::threads {
namespace {

using nlohmann::json;
using tarnwick::testing::write_file;

class LatestConversation : public tarnwick::testing::TempHome {
protected:
    // The log holds one JSON object per line: the open operation first, then whatever `more`
    // carries, which has to bring its own newline. Each side's project is its thread id behind a
    // slash, so thread a belongs to /a.
    void conversation(const std::string& id, const std::string& at, const std::string& from,
                      const std::string& to, const std::string& more = "") {
        write_file(data_dir() / "conversations" / (id + ".jsonl"),
                   json{{"op", "open"},
                        {"id", id},
                        {"at", at},
                        {"by", from},
                        {"subject", "s " + id},
                        {"text", "hi"},
                        {"from", {{"thread", from}, {"project", "/" + from}}},
                        {"to", {{"thread", to}, {"project", "/" + to}}}}
                           .dump() +
                       "\n" + more);
    }
    // A failed read and a thread without conversations both return "null"; the failed read also
    // fails the test through the EXPECT.
    std::string latest(const std::string& thread) {
        auto view = latest_conversation_view(thread);
        EXPECT_TRUE(view) << (view ? "" : view.error().message());
        if (!view || !*view) return "null";
        std::string text;
        conversation_json(text, **view);
        return text;
    }
};

TEST_F(LatestConversation, NewestByOpeningThenIdWithTheNamesOfBothThreads) {
    write_file(
        quorrel_home() / "threads" / "a.json",
        R"({"id":"a","name":"Alpha","roots":[],"agentProfileId":"p","createdAt":"2024-01-01T00:00:00Z"})");
    // No conversation has been written yet, and that is an empty view, not an error.
    EXPECT_EQ(latest("a"), "null");
    conversation("c1", "2026-01-01T00:00:00Z", "a", "b");
    // c3 and c2 open at the same instant, so the id decides: c3 wins although c2 is written last,
    // and c1 is a day older.
    conversation("c3", "2026-01-02T00:00:00Z", "b", "a",
                 R"({"op":"close","by":"b","at":"t9"})"
                 "\n");
    conversation("c2", "2026-01-02T00:00:00Z", "a", "b");
    // Only a has a thread record, so only its side carries a name. The closing time t9 comes out
    // as it was written, without being read as a date.
    EXPECT_EQ(
        latest("a"),
        R"({"id":"c3","subject":"s c3","state":"closed","openedBy":{"threadId":"b","project":"/b"},)"
        R"("with":{"threadId":"a","name":"Alpha","project":"/a"},)"
        R"("messages":[{"number":1,"by":"b","at":"2026-01-02T00:00:00Z","text":"hi"}],"closedBy":"b","closedAt":"t9"})");
    // openedBy and with follow who opened the conversation, not who asks, so both threads get the
    // same text.
    EXPECT_EQ(latest("a"), latest("b"));
    // The second line is a lone 0xff byte, which is neither UTF-8 nor JSON. The query for a then
    // fails as a whole instead of falling back to c3.
    write_file(data_dir() / "conversations" / "c4.jsonl", json{{"op", "open"},
                                                               {"id", "c4"},
                                                               {"subject", "s"},
                                                               {"text", "t"},
                                                               {"from", {{"thread", "a"}, {"project", "/a"}}},
                                                               {"to", {{"thread", "z"}, {"project", "/z"}}}}
                                                                  .dump() +
                                                              "\n\xff\n");
    const auto failed = latest_conversation_view("a");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(
        failed.error().message().starts_with("the conversation store could not be read or written: "));
}

}  // namespace
}  // namespace tarnwick::threads
