// A conversation in the JSON form the front end reads: member order, left-out members, escapes.
#include "threads/conversation_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarnwick::threads {
namespace {

// Starts from an empty string, so the result holds this one conversation and nothing else.
std::string text_of(const Conversation& c) {
    std::string out;
    conversation_json(out, c);
    return out;
}

TEST(ConversationJson, MembersInOrderAndOptionalOnesLeftOut) {
    Conversation open{.id = "c1",
                      .subject = "API",
                      .opened_by = {.thread_id = "t1", .name = "Front", .project = "p1"},
                      .with = {.thread_id = "t2", .project = "p2"}};
    // No state was set, and it is written as "open". The second party has no name, so that member
    // is missing, while an empty list of messages is still written as [].
    EXPECT_EQ(
        text_of(open),
        R"({"id":"c1","subject":"API","state":"open","openedBy":{"threadId":"t1","name":"Front","project":"p1"},)"
        R"("with":{"threadId":"t2","project":"p2"},"messages":[]})");

    Conversation closed = open;
    closed.state = ConversationState::closed;
    // The second number is the largest an unsigned 64-bit integer can hold; going through a double
    // would change its digits. The time "x" shows that times are copied without being checked.
    closed.messages = {{1, "t1", "2026-01-01T00:00:00Z", "hi"}, {18446744073709551615ULL, "t2", "x", "yo"}};
    closed.closed_by = "t2";
    closed.closed_at = "2026-01-02T00:00:00Z";
    EXPECT_EQ(
        text_of(closed),
        R"({"id":"c1","subject":"API","state":"closed","openedBy":{"threadId":"t1","name":"Front","project":"p1"},)"
        R"("with":{"threadId":"t2","project":"p2"},"messages":[{"number":1,"by":"t1","at":"2026-01-01T00:00:00Z",)"
        R"("text":"hi"},{"number":18446744073709551615,"by":"t2","at":"x","text":"yo"}],"closedBy":"t2",)"
        R"("closedAt":"2026-01-02T00:00:00Z"})");
    // The agreement goes last, after closedAt.
    closed.agreement = "v2";
    EXPECT_TRUE(text_of(closed).ends_with(R"("closedAt":"2026-01-02T00:00:00Z","agreement":"v2"})"));
}

TEST(ConversationJson, AwkwardTextReadsBackUnchanged) {
    // The zero byte is added as a string of its own, because a literal converted to std::string
    // would end at it.
    const std::string awkward =
        "quote \" backslash \\ tab \t nul " + std::string(1, '\0') + " bell \x07 ñ 漢 🙂";
    Conversation c{.id = awkward,
                   .subject = awkward,
                   .opened_by = {.thread_id = awkward, .name = awkward, .project = awkward},
                   .with = {.thread_id = "t", .project = "p"},
                   .messages = {{7, awkward, awkward, awkward}},
                   .agreement = awkward};
    // Text that is not valid JSON makes parse throw, which fails the test.
    const auto parsed = nlohmann::json::parse(text_of(c));
    EXPECT_EQ(parsed["subject"], awkward);
    EXPECT_EQ(parsed["openedBy"]["name"], awkward);
    EXPECT_EQ(parsed["messages"][0]["text"], awkward);
    EXPECT_EQ(parsed["agreement"], awkward);
    // An agreement without a closer is written as it stands; each optional member depends only on
    // its own value.
    EXPECT_FALSE(parsed.contains("closedBy"));
}

}  // namespace
}  // namespace tarnwick::threads
