// Conversations held by real server processes, one per thread, over the real files of a temporary
// data folder, with the workbench's watcher announcing what they write.
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "conversations/store.h"
#include "conversations/watch.h"
#include "mcp/conversation_notices.h"
#include "mcp/conversation_unread.h"
#include "mcp/tools.h"
#include "mcp_child.h"
#include "mcp_session.h"
#include "support/log_test_support.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Drives server processes, and in places the tool functions in this process, against one temporary
// data folder, then compares the answers with the files left behind. The fixture writes threads
// and projects before a test body runs; tool calls then append to conversation files and leave
// notices in the other thread's register under tasks. In the first test a watcher turns those
// appends into events, which a log collects for the test to poll. The last two tests need no files
// and call the notice and unread functions directly.
class Conversations : public TempHome {
protected:
    // Covers the cases list_peers and start_conversation tell apart: ta and ta2 share a project,
    // tb is in another, tn is in none, and "gone" is listed by pb without having a thread file.
    // The trailing slash of /work/beta/ is deliberate input for the project name in notices.
    Conversations() {
        add_thread("ta", "Alpha agent");
        add_thread("tb", "Beta agent");
        add_thread("ta2", "Alpha second");
        add_thread("tn", "Homeless");
        add_project("pa", "/work/alpha", {"ta", "ta2"});
        add_project("pb", "/work/beta/", {"tb", "gone"});
    }
    // Thread files go under quorrel_home(), while projects, conversations and registers lie under
    // data_dir().
    void add_thread(const std::string& id, const std::string& name) {
        write_file(quorrel_home() / "threads" / (id + ".json"), json{{"id", id},
                                                                     {"name", name},
                                                                     {"roots", json::array()},
                                                                     {"agentProfileId", "p"},
                                                                     {"createdAt", "2024-01-01T00:00:00Z"}}
                                                                    .dump());
    }
    void add_project(const std::string& id, const std::string& root,
                     const std::vector<std::string>& threads) {
        write_file(data_dir() / "projects" / (id + ".json"),
                   json{{"id", id}, {"root", root}, {"threadIds", threads}}.dump());
    }
    fs::path conversation_file(const std::string& id) const {
        return data_dir() / "conversations" / (id + ".jsonl");
    }
    // Parses a thread's register, one JSON value per line. Text after the last newline is left
    // out, so an unfinished line is not parsed.
    std::vector<json> register_lines(const std::string& thread) const {
        std::vector<json> lines;
        const std::string text = read_file(data_dir() / "tasks" / (thread + ".jsonl"));
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(json::parse(text.substr(start, end - start)));
        return lines;
    }
};

// What the workbench's watcher emitted, waited for one at a time.
struct EventLog {
    // Guards events, which the watcher's callback appends to while the test polls.
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> events;
    // The returned callback holds a pointer to this log, so the log must outlive the watcher it is
    // given to.
    app::events::EmitEvent emitter() {
        return [this](std::string_view name, std::string_view payload) -> std::expected<void, std::string> {
            std::lock_guard lock(mutex);
            events.emplace_back(name, payload);
            return {};
        };
    }
    // Polls up to 300 times, 10 ms apart, so about three seconds. When time runs out it returns
    // what has arrived instead of failing, and the caller's check on the size reports the
    // shortfall. The result is a copy, usable without the lock.
    std::vector<std::pair<std::string, std::string>> wait_for(std::size_t count) {
        for (int k = 0; k < 300; ++k) {
            {
                // The lock ends with this inner block, before the sleep, so that the callback can
                // add events between two looks.
                std::lock_guard lock(mutex);
                if (events.size() >= count) return events;
            }
            std::this_thread::sleep_for(10ms);
        }
        std::lock_guard lock(mutex);
        return events;
    }
};

TEST_F(Conversations, TwoServersHoldAConversationAndTheWorkbenchAnnouncesIt) {
    EventLog log;
    conversations::WatchedConversations watched;
    // The short intervals let announcements arrive well within the limit of wait_for.
    conversations::watch_conversations(watched, log.emitter(), {.quiet = 20ms, .tick = 5ms});
    // The watcher has to be running before the first append, or the opening event the test counts
    // from could be missed.
    ASSERT_TRUE(watched.watching());
    McpSession alpha("ta");
    McpSession beta("tb");

    // Left out of the answer are the caller itself, ta2 of the same project, tn without a project
    // and "gone" without a thread file.
    EXPECT_EQ(alpha.ok("list_peers")["peers"],
              json::parse(R"([{"name":"Beta agent","project":"/work/beta/","thread":"tb"}])"));
    // The subject is stored trimmed, as list_conversations shows further down, while the line
    // break inside the text survives.
    const auto started = alpha.ok(
        "start_conversation", {{"thread", "tb"}, {"subject", "  API shape \n"}, {"text", "Hello\nthere"}});
    ASSERT_TRUE(started["notified"].get<bool>()) << started;
    EXPECT_FALSE(started.contains("notice_error"));
    const std::string id = started["conversation"];
    // The length of a UUID in text form: 32 hex digits and 4 hyphens.
    EXPECT_EQ(id.size(), 36u);
    auto events = log.wait_for(1);
    ASSERT_EQ(events.size(), 1u);
    using Event = std::pair<std::string, std::string>;
    EXPECT_EQ(events[0],
              Event("conversation_opened", R"({"conversationId":")" + id + R"(","threadIds":["ta","tb"]})"));
    // The notice goes into the register of the thread addressed. It carries the conversation's id
    // and the project's last folder name but not the message, which has to be fetched with
    // read_messages.
    const auto notice = register_lines("tb");
    ASSERT_EQ(notice.size(), 1u);
    EXPECT_EQ(notice[0]["text"],
              "New conversation " + id + " from project alpha: read it with the tarnwick tool read_messages");
    EXPECT_EQ(notice[0]["by"], "agent");
    EXPECT_EQ(notice[0]["op"], "add");

    // Without a conversation argument the read looks through the conversations of the calling
    // thread, so tb needs no id to find its first message.
    const auto first = beta.ok("read_messages");
    ASSERT_EQ(first["items"].size(), 1u);
    EXPECT_EQ(first["items"][0]["text"], "Hello\nthere");
    EXPECT_EQ(first["items"][0]["from"],
              json::parse(R"({"name":"Alpha agent","project":"/work/alpha","thread":"ta"})"));
    EXPECT_EQ(first["timed_out"], false);
    EXPECT_EQ(log.wait_for(2).size(), 2u);  // the read mark is an append too
    // The read before this one left a mark at message 1, so nothing is unread now.
    EXPECT_EQ(beta.ok("read_messages")["items"], json::array());

    // Both sides share one numbering: ta's opening text is 1, so tb's first message is 2.
    EXPECT_EQ(beta.ok("send_message", {{"conversation", id}, {"text", "Agreed on v2"}})["number"], 2);
    events = log.wait_for(3);
    ASSERT_EQ(events.size(), 3u);
    // Unlike the opening event, a change names just the threads and no conversation.
    EXPECT_EQ(events[2], Event("conversations_changed", R"({"threadIds":["ta","tb"]})"));
    EXPECT_EQ(register_lines("ta").back()["text"],
              "New message in conversation " + id +
                  " from project beta: read it with the tarnwick tool read_messages");

    const auto listed = alpha.ok("list_conversations");
    ASSERT_EQ(listed["conversations"].size(), 1u);
    // Two messages but one unread: ta wrote message 1 itself, and a thread's own messages do not
    // count as unread for it.
    EXPECT_EQ(listed["conversations"][0],
              json({{"conversation", id},
                    {"messages", 2},
                    {"opened_by_me", true},
                    {"state", "open"},
                    {"subject", "API shape"},
                    {"unread", 1},
                    {"with", {{"name", "Beta agent"}, {"project", "/work/beta/"}, {"thread", "tb"}}}}));
    const auto second = alpha.ok("read_messages", {{"conversation", id}, {"wait_seconds", 5}});
    ASSERT_EQ(second["items"].size(), 1u);
    EXPECT_EQ(second["items"][0]["number"], 2);
    // The fourth append is the read mark ta has just left; waiting for it here keeps it apart from
    // the close that follows.
    EXPECT_EQ(log.wait_for(4).size(), 4u);

    EXPECT_EQ(alpha.ok("close_conversation", {{"conversation", id}, {"agreement", "v2 it is"}})["notified"],
              true);
    EXPECT_EQ(log.wait_for(5).size(), 5u);
    // A close reaches the other side as an unread item and takes the number after the last
    // message, here 3 after two messages.
    const auto closing = beta.ok("read_messages");
    ASSERT_EQ(closing["items"].size(), 1u);
    EXPECT_EQ(closing["items"][0]["kind"], "closed");
    EXPECT_EQ(closing["items"][0]["number"], 3);
    EXPECT_EQ(closing["items"][0]["agreement"], "v2 it is");
    const auto refused = beta.call("send_message", {{"conversation", id}, {"text", "one more"}});
    EXPECT_EQ(result_value(refused)["error"]["code"], "conversation_closed");
    // Closed already, by either side: it is found, and it is closed.
    for (auto* side : {&alpha, &beta}) {
        const auto again = side->call("close_conversation", {{"conversation", id}});
        EXPECT_EQ(result_value(again)["error"]["code"], "conversation_closed") << result_value(again).dump();
    }
    // Closed conversations are listed on request only, by include_closed.
    EXPECT_EQ(alpha.ok("list_conversations")["conversations"], json::array());
    EXPECT_EQ(alpha.ok("list_conversations", {{"include_closed", true}})["conversations"][0]["state"],
              "closed");
    // open, read, message, read, close, read: one announcement each, the first as opened.
    events = log.wait_for(6);
    // The exact count also covers the refused send and the two refused closes above: a line
    // appended by one of them could raise it past six.
    ASSERT_EQ(events.size(), 6u);
    for (std::size_t k = 1; k < events.size(); ++k) EXPECT_EQ(events[k].first, "conversations_changed");
    // Ends the announcements while the log they are written to still exists.
    watched.stop();
}

TEST_F(Conversations, FailuresAnswerTheirCodeAndWriteNothing) {
    // A well-formed conversation between tb and x, so that ta can be refused as not_a_participant
    // instead of being told that the conversation does not exist.
    write_file(
        conversation_file("other"),
        R"({"op":"open","id":"other","subject":"s","text":"t","from":{"thread":"tb","project":"/b"},"to":{"thread":"x","project":"/x"}})"
        "\n");
    McpSession alpha("ta");
    struct Case {
        std::string tool;
        json arguments;
        // The expected error code and the exact text of the first content item.
        std::string code, message;
    };
    const std::string long_id(65, 'a');
    // The length cases show what is counted. The subject is measured after trimming: 501 x between
    // two spaces gives 501. The text is measured as sent: 31,999 x and two spaces give 32,001. The
    // too long agreement for 'nope' shows that the agreement is checked before the conversation is
    // looked up. Ids with a slash or a dot, or of 65 characters, get the same answer as an unknown
    // one.
    for (const auto& [tool, arguments, code, message] : std::vector<Case>{
             {"list_peers",
              {{"thread", "x"}},
              "invalid_arguments",
              "unknown argument 'thread'; this tool takes none"},
             {"start_conversation",
              {{"thread", "ta"}, {"subject", "s"}, {"text", "t"}},
              "same_project",
              "a conversation is between threads of different projects, and that is this thread"},
             {"start_conversation",
              {{"thread", "ta2"}, {"subject", "s"}, {"text", "t"}},
              "same_project",
              "that thread is of this thread's own project, and conversations are only between projects"},
             {"start_conversation",
              {{"thread", "tn"}, {"subject", "s"}, {"text", "t"}},
              "no_project",
              "that thread belongs to no project of this installation, and a conversation is between threads "
              "of "
              "different projects"},
             {"start_conversation",
              {{"thread", "zz"}, {"subject", "s"}, {"text", "t"}},
              "thread_not_found",
              "no thread with that id in this installation; the ids come from list_peers"},
             {"start_conversation",
              {{"thread", "tb"}, {"subject", " \n "}, {"text", "t"}},
              "invalid_subject",
              "subject must not be empty after trimming"},
             {"start_conversation",
              {{"thread", "tb"}, {"subject", " " + std::string(501, 'x') + " "}, {"text", "t"}},
              "invalid_subject",
              "subject must be at most 500 characters (got 501)"},
             {"start_conversation",
              {{"thread", "tb"}, {"subject", "s"}, {"text", " \n\t"}},
              "invalid_text",
              "text must not be empty after trimming"},
             {"start_conversation",
              {{"thread", "tb"}, {"subject", "s"}, {"text", " " + std::string(31999, 'x') + " "}},
              "invalid_text",
              "text must be at most 32000 characters (got 32001)"},
             {"send_message",
              {{"conversation", long_id}, {"text", "t"}},
              "conversation_not_found",
              "there is no conversation '" + long_id + "'"},
             {"send_message",
              {{"conversation", "../other"}, {"text", "t"}},
              "conversation_not_found",
              "there is no conversation '../other'"},
             {"send_message",
              {{"conversation", "a.b"}, {"text", "t"}},
              "conversation_not_found",
              "there is no conversation 'a.b'"},
             {"send_message",
              {{"conversation", "other"}, {"text", "t"}},
              "not_a_participant",
              "this thread does not take part in that conversation"},
             {"read_messages",
              {{"wait_seconds", 61}},
              "invalid_arguments",
              "'wait_seconds' must be an integer between 0 and 60"},
             {"read_messages",
              {{"wait_seconds", 1.5}},
              "invalid_arguments",
              "'wait_seconds' must be an integer between 0 and 60"},
             {"list_conversations",
              {{"include_closed", "true"}},
              "invalid_arguments",
              "'include_closed' must be a boolean"},
             {"close_conversation",
              {{"conversation", "nope"}, {"agreement", std::string(32001, 'y')}},
              "invalid_agreement",
              "agreement must be at most 32000 characters (got 32001)"},
             {"close_conversation",
              {{"conversation", "nope"}},
              "conversation_not_found",
              "there is no conversation 'nope'"},
         }) {
        const auto result = alpha.call(tool, arguments);
        ASSERT_FALSE(result.is_null()) << tool;
        EXPECT_EQ(result["isError"], true) << tool;
        // The code comes from the JSON in the second content item, which result_value parses; the
        // message is compared with the plain text of the first.
        EXPECT_EQ(result_value(result)["error"]["code"], code)
            << tool << " " << arguments.dump().substr(0, 80);
        EXPECT_EQ(result["content"][0]["text"], message) << tool;
    }
    // The file written at the start must still be the one file there, and without a tasks folder
    // no register has received a notice.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(data_dir() / "conversations")) ++files;
    EXPECT_EQ(files, 1u);
    EXPECT_FALSE(fs::exists(data_dir() / "tasks"));
}

TEST_F(Conversations, WithoutItsThreadEveryToolAnswersNoThreadBeforeItsArguments) {
    // Unset and empty share this message; a value that matches no thread has its own.
    const std::string unset =
        "this server does not know which thread it belongs to: the 'TARNWICK_THREAD' environment variable is "
        "not "
        "set. A conversation is between threads, so every conversation tool needs it; the client that "
        "launched "
        "this server has to pass the session's environment through";
    // The value " ta" shows that the variable is not trimmed into the existing thread ta.
    for (const auto& [thread, message] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {std::nullopt, unset},
             {"", unset},
             {" ta", "'TARNWICK_THREAD' names a thread this installation does not have"}}) {
        platform::EnvEntries env;
        if (thread) env.emplace_back("TARNWICK_THREAD", *thread);
        // The unknown argument 'bogus' would bring invalid_arguments if arguments were checked
        // first. The child inherits the environment, so the unset case has to remove the variable;
        // the other cases pass an empty list in place of run_mcp's default, which names that same
        // variable.
        const auto run =
            run_mcp(R"({"id":1,"method":"tools/call","params":{"name":"list_peers","arguments":{"bogus":1}}})"
                    "\n",
                    env, thread ? std::vector<std::string>{} : std::vector<std::string>{"TARNWICK_THREAD"});
        ASSERT_EQ(run.lines().size(), 1u);
        const auto result = json::parse(run.lines()[0])["result"];
        EXPECT_EQ(result_value(result)["error"]["code"], "no_thread");
        EXPECT_EQ(result["content"][0]["text"], message);
    }
}

// A conversation ta started with tb, whose first message tb has read; its id.
std::string read_conversation(McpSession& alpha, McpSession& beta) {
    const std::string id = alpha.ok("start_conversation",
                                    {{"thread", "tb"}, {"subject", "s"}, {"text", "first"}})["conversation"];
    // This read leaves tb with nothing unread. Without it, a later waiting read would find "first"
    // at its first look and would not have to wait.
    EXPECT_EQ(beta.ok("read_messages")["items"].size(), 1u);
    return id;
}

// A waiting read's answer: the one message `text`, before the wait ran out.
void expect_only(const json& answer, std::string_view text) {
    const auto& got = answer["structuredContent"];
    // ASSERT returns from this helper alone and keeps the index below from reaching into an empty
    // array.
    ASSERT_EQ(got["items"].size(), 1u) << answer.dump();
    EXPECT_EQ(got["items"][0]["text"], text);
    EXPECT_EQ(got["timed_out"], false);
}

TEST_F(Conversations, AnAnswerDuringAWaitEndsTheWaitWithIt) {
    McpSession alpha("ta");
    McpSession beta("tb");
    const std::string id = read_conversation(alpha, beta);
    // The waiting side runs in this process, so the answer is written once its wait is under way.
    ScopedEnv as_beta("TARNWICK_THREAD", "tb");
    // Taken before the reader starts, so that a higher count later means its wait has begun.
    const auto steps = mcp::tool_wait_steps();
    json answer;
    // The thread writes answer by reference, and the test reads it after join, so the two never
    // touch it at once.
    std::thread reader([&] {
        answer = mcp::tool_result(mcp::call_tool("read_messages", {{"wait_seconds", 60u}}));
    });
    // Sending earlier could let the reader's first look find the message, and the wait itself
    // would go untested.
    EXPECT_TRUE(wait_until([&] { return mcp::tool_wait_steps() > steps; }));
    alpha.ok("send_message", {{"conversation", id}, {"text", "late"}});
    reader.join();
    expect_only(answer, "late");
    // Nothing more: the wait runs out and says so.
    const auto quiet = beta.ok("read_messages", {{"conversation", id}, {"wait_seconds", 1}});
    EXPECT_EQ(quiet["items"], json::array());
    EXPECT_EQ(quiet["timed_out"], true);
}

// A message written right after the wait's first look found nothing, before the wait begins, ends
// the wait with it rather than being seen only by the next call.
TEST_F(Conversations, AMessageWrittenBetweenTheFirstLookAndTheWaitEndsTheWait) {
    McpSession alpha("ta");
    McpSession beta("tb");
    const std::string id = read_conversation(alpha, beta);
    ScopedEnv as_beta("TARNWICK_THREAD", "tb");
    // The hook sends from ta's server and gets that answer before it returns, so the message is
    // written after the empty first look and before the wait starts. A wait that noticed later
    // changes alone would run its full 60 seconds and answer with no items.
    mcp::set_after_first_look_hook([&] {
        alpha.ok("send_message", {{"conversation", id}, {"text", "between"}});
    });
    expect_only(mcp::tool_result(mcp::call_tool("read_messages", {{"wait_seconds", 60u}})), "between");
}

TEST_F(Conversations, SixteenWritersAtOnceLoseNothing) {
    McpSession alpha("ta");
    const std::string id = alpha.ok("start_conversation",
                                    {{"thread", "tb"}, {"subject", "s"}, {"text", "first"}})["conversation"];
    // 16 writers with 25 messages apiece make 400, and with the opening message 401.
    constexpr int kWriters = 16, kEach = 25;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            // A writer's 25 requests go to one child process as a single input, so the appends
            // compete between 16 processes. The 3,000 dots make the lines long, which gives
            // overlapping writes more to damage.
            std::string input;
            for (int k = 0; k < kEach; ++k)
                input += json{{"id", k},
                              {"method", "tools/call"},
                              {"params",
                               {{"name", "send_message"},
                                {"arguments",
                                 {{"conversation", id},
                                  {"text",
                                   std::to_string(w) + ":" + std::to_string(k) + std::string(3000, '.')}}}}}}
                             .dump() +
                         "\n";
            // Odd writers speak as ta and even ones as tb, so both sides append to the same file.
            run_mcp(input, {{"TARNWICK_THREAD", w % 2 ? "ta" : "tb"}}, {});
        });
    for (auto& writer : writers) writer.join();
    // Reads the file directly, not through a server. The check covers both layers: the read
    // succeeded, and it found a conversation.
    const auto read = conversations::read_conversation(conversation_file(id));
    ASSERT_TRUE(read && *read);
    ASSERT_EQ((*read)->messages.size(), 1u + kWriters * kEach);
    std::set<std::string> texts;
    // Cuts the padding off, so "3:7" followed by dots becomes "3:7". The opening "first" has no
    // dot, and find's npos keeps it whole.
    for (const auto& message : (*read)->messages)
        texts.insert(message.text.substr(0, message.text.find('.')));
    // The set drops duplicates, so 401 distinct texts rule out a message stored twice in place of
    // a lost one.
    EXPECT_EQ(texts.size(), 1u + kWriters * kEach);
}

TEST(ConversationNotices, ProjectNameAndTheFiveHundredCharacterLimit) {
    // Both kinds of slash separate folders and a trailing one is ignored; a path of slashes alone
    // leaves an empty name.
    for (const auto& [folder, name] : std::vector<std::pair<std::string, std::string>>{
             {"C:\\work\\alpha\\", "alpha"}, {"C:/work/beta", "beta"}, {"gamma", "gamma"}, {"///", ""}}) {
        EXPECT_EQ(mcp::project_name_of(folder), name) << folder;
    }
    const std::string id(36, 'c');
    // The 600-character name cannot fit, so it is shortened until the notice has exactly 500
    // characters. The ending checked below shows that the name gives way and the reading
    // instruction stays whole.
    const std::string longest = mcp::notice_text(mcp::NoticeKind::message, id, "/p/" + std::string(600, 'n'));
    EXPECT_EQ(mcp::char_count(longest), 500u);
    EXPECT_TRUE(longest.ends_with("n: read it with the tarnwick tool read_messages"));
    // Each é is one character but two bytes in UTF-8, so the end of this name has different counts
    // in characters and in bytes.
    const std::string wide =
        mcp::notice_text(mcp::NoticeKind::closed, id, "/p/" + std::string(400, 'x') + "\u00e9\u00e9");
    EXPECT_LE(mcp::char_count(wide), 500u);
    EXPECT_EQ(mcp::notice_text(mcp::NoticeKind::opened, "c1", "/w/alpha"),
              "New conversation c1 from project alpha: read it with the tarnwick tool read_messages");
}

TEST(ConversationUnread, WhatTheSessionThreadHasNotRead) {
    conversations::Conversation c{
        .id = "c", .at = "2026-01-01T00:00:00Z", .from = {"me", "/a"}, .to = {"you", "/b"}};
    // The number is taken from the size before the push, so messages count from 1 without gaps.
    const auto message = [&](std::string by) {
        c.messages.push_back({c.messages.size() + 1, std::move(by), "t", "x"});
    };
    for (auto by : {"me", "you", "you", "me", "you"}) message(by);  // 1..5
    struct Case {
        std::vector<conversations::ReadMark> reads;
        bool closed_by_you;
        // The expected numbers of the unread items, in order.
        std::vector<std::uint64_t> numbers;
    };
    // Messages 2, 3 and 5 are from "you". Of the marks 3 and 1 the highest counts, not the last,
    // which leaves 5; a mark by "you" changes nothing for "me". A close after five messages has
    // number 6, so a mark at 5 leaves it unread, while marks at 6 or beyond leave nothing.
    for (const auto& [reads, closed, numbers] : std::vector<Case>{
             {{}, false, {2, 3, 5}},
             {{{"me", 3}}, false, {5}},
             {{{"me", 3}, {"me", 1}}, false, {5}},
             {{{"you", 9}}, false, {2, 3, 5}},
             {{{"me", 5}}, true, {6}},
             {{{"me", 6}}, true, {}},
             {{{"me", 7}}, true, {}},
         }) {
        // Both fields are set anew for each case, so no mark or close carries over from the case
        // before.
        c.reads = reads;
        c.closed = closed ? std::optional(conversations::Close{"you", "t", "deal"}) : std::nullopt;
        std::vector<std::uint64_t> got;
        for (const auto& item : mcp::unread_items(c, "me")) got.push_back(item.number);
        EXPECT_EQ(got, numbers);
    }
    c.closed = conversations::Close{"me", "t", std::nullopt};
    // With all five messages read, the close is the one item that could still appear, so an empty
    // answer depends on who closed.
    c.reads = {{"me", 5}};
    EXPECT_TRUE(mcp::unread_items(c, "me").empty());  // one's own close is never unread
}

}  // namespace
}  // namespace tarnwick::testing
