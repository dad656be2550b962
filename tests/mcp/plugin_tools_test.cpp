// The plugin tools of the real server: requests filed in the shared store, their outcomes read
// back, and the published plugin list.
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/json_lines.h"
#include "mcp/plugin_tools.h"
#include "mcp/tools.h"
#include "mcp_child.h"
#include "mcp_session.h"
#include "plugins/agent_requests.h"
#include "support/log_test_support.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A request lives in the store as one file named after its id: the first line is the request
// itself, and later lines are events about it. first_line() therefore still shows the request
// after an outcome has been appended; when the text has no line feed, it parses the whole text.
class PluginTools : public TempHome {
protected:
    fs::path store() const { return data_dir() / "plugin-requests"; }
    json first_line(const std::string& id) const {
        const auto text = read_file(store() / (id + ".jsonl"));
        return json::parse(text.substr(0, text.find('\n')));
    }
};

TEST_F(PluginTools, RequestsAreFiledAndTheirOutcomesCollected) {
    McpSession agent("t1");
    const std::string run =
        agent.ok("plugin_run_command", {{"plugin_id", "p"}, {"command_id", "c"}})["request"];
    EXPECT_EQ(first_line(run)["args"], json::parse(R"({"arg":null,"command_id":"c","plugin_id":"p"})"));
    EXPECT_EQ(first_line(run)["thread"], "t1");
    const std::string install = agent.ok("plugin_install", {{"path", "pkg/../plugin"}})["request"];
    // The child starts in this process's working directory, so the relative path becomes absolute
    // against current_path(), and 'pkg/..' is folded away.
    EXPECT_EQ(first_line(install)["args"]["path"], (fs::current_path() / "plugin").string());
    EXPECT_EQ(agent.ok("plugin_request", {{"request", run}}), json({{"ok", true}, {"state", "pending"}}));

    // The waiting side runs in this process, so the outcome is filed once its wait is under way.
    const auto steps = mcp::tool_wait_steps();
    json outcome;
    // The call blocks, so it needs a thread of its own. outcome is written there and read here
    // after join(), which is why it needs no lock.
    std::thread waiting([&] {
        outcome =
            mcp::tool_result(mcp::call_tool("plugin_request", {{"request", run}, {"wait_seconds", 60u}}));
    });
    // A step count above the earlier one shows that the call has reached its wait. Filing the
    // result sooner could let the first look at the file find it, and the waking would go
    // untested.
    EXPECT_TRUE(wait_until([&] { return mcp::tool_wait_steps() > steps; }));
    ASSERT_TRUE(app::append_to_file(
        store() / (run + ".jsonl"),
        R"({"at":"2026-01-01T00:00:00.000Z","event":"result","outcome":"failed","info":null,"output":null,"kind":null,"message":null})"
        "\n"));
    waiting.join();
    // The filed outcome becomes the state, and the null kind and message come back as empty
    // strings.
    EXPECT_EQ(outcome["structuredContent"],
              json({{"kind", ""}, {"message", ""}, {"ok", true}, {"state", "failed"}}))
        << outcome.dump();

    // An id that would climb out of the store gets the same code as a well-formed id with no file
    // behind it. The 61 is one past the 60 seconds accepted above.
    for (const auto& [arguments, code] : std::vector<std::pair<json, std::string>>{
             {{{"request", "../x"}}, "unknown_request"},
             {{{"request", "0f8fad5b-d9cb-469f-a165-70867728950e"}}, "unknown_request"},
             {{{"request", run}, {"wait_seconds", 61}}, "invalid_arguments"}}) {
        EXPECT_EQ(result_value(agent.call("plugin_request", arguments))["error"]["code"], code) << arguments;
    }
    EXPECT_EQ(agent.call("plugin_install", {{"path", ""}})["content"][0]["text"],
              "'path' is not a path: cannot make an empty path absolute");
}

TEST_F(PluginTools, AnUntakenRequestExpiresAfterAMinute) {
    const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Written straight into the store, since a request filed through the tool would carry the
    // present time. The stamp lies 61 seconds back, one past the minute, and no result line
    // follows.
    write_file(store() / (id + ".jsonl"), json{{"args", {{"id", "p"}}},
                                               {"at", plugins::request_stamp(now - 61'000)},
                                               {"event", "request"},
                                               {"op", "reload"},
                                               {"thread", nullptr}}
                                                  .dump() +
                                              "\n");
    McpSession agent("t1");
    EXPECT_EQ(agent.ok("plugin_request", {{"request", id}})["state"], "expired");
    // Taken after the first answer, so anything that answer appended is already counted; the equal
    // size below shows that asking again adds nothing.
    const auto size = fs::file_size(store() / (id + ".jsonl"));
    EXPECT_EQ(agent.ok("plugin_request", {{"request", id}})["state"], "expired");
    EXPECT_EQ(fs::file_size(store() / (id + ".jsonl")), size);
}

TEST_F(PluginTools, ThePublishedList) {
    McpSession agent("t1");
    EXPECT_EQ(agent.ok("plugin_list"),
              json({{"message", "the tarnwick application has not published a plugin list yet"},
                    {"ok", true},
                    {"plugins", json::array()},
                    {"published_at", nullptr}}));
    const auto file = data_dir() / "plugins" / "status.json";
    write_file(file, R"({
  "published_at": "not a time",
  "plugins": [
    {"id": "b", "name": "B", "version": "1", "status": "failed", "reason": "boom", "has_code": true, "permissions": ["drovik-read"], "extra": {"x": 1}},
    {"id": "a", "name": "A", "version": "2", "status": "static", "has_code": false, "permissions": []}
  ]
})");
    // The list passes through in file order, b before a. The time is not parsed, the unlisted
    // member extra is dropped, and a missing reason becomes null.
    EXPECT_EQ(agent.ok("plugin_list"), json::parse(R"({"ok":true,"published_at":"not a time","plugins":[
        {"has_code":true,"id":"b","name":"B","permissions":["drovik-read"],"reason":"boom","status":"failed","version":"1"},
        {"has_code":false,"id":"a","name":"A","permissions":[],"reason":null,"status":"static","version":"2"}]})"));
    struct Case {
        std::string content, start;
    };
    // The file is rewritten under one open session, so each call has to read it afresh. The cases
    // hold the start of the message alone, since the position after it is checked apart. A byte
    // order mark and a capital letter in a status are refused too.
    for (
        const auto& [content, start] : std::vector<Case>{
            {"", "EOF while parsing"},
            {"\xEF\xBB\xBF{}", "expected value"},
            {R"({"published_at":null,"plugins":[]})", "invalid type: null, expected a string"},
            {R"({"plugins":[]})", "missing field `published_at`"},
            {R"({"published_at":"x","plugins":[],"plugins":[]})", "duplicate field `plugins`"},
            {R"({"published_at":"x","plugins":[]} x)", "trailing characters"},
            {R"({"published_at":"x","plugins":[{"id":"a","name":"A","version":"1","status":"Active","has_code":true,"permissions":[]}]})",
             "unknown variant `Active`, expected one of `active`, `static`, `disabled` or `failed`"},
            {R"({"published_at":"x","plugins":[{"id":"a","name":"A","version":"1","status":"active","has_code":true}]})",
             "missing field `permissions`"},
        }) {
        write_file(file, content);
        const auto text = agent.call("plugin_list")["content"][0]["text"].get<std::string>();
        EXPECT_TRUE(text.starts_with("the published plugin list is unreadable: " + start)) << text;
        EXPECT_NE(text.find(" at line "), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace tarnwick::testing
