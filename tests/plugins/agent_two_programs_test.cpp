// The agents' plugin requests between the two real programs: `tarnwick-mcp` files them through its
// plugin tools, `tarnwick --serve` attends them and asks its page, whose answers come back through
// `plugin_agent_answer`; the agent reads each outcome with `plugin_request`. Also what a start
// settles (a request nobody took, one taken by an instance that died, one a live instance holds),
// a request file held under another process's lock, and the exit with a question open.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "core/json_lines.h"
#include "mcp/mcp_session.h"
#include "platform/process.h"
#include "plugins/agent_requests.h"
#include "support/served_program.h"
#include "support/temp_home.h"
#include "support/window_stream.h"
#include "tasks/lease_peer.h"

namespace tarnwick::plugins {
namespace {

using nlohmann::json;
using tarnwick::testing::McpSession;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

class AgentRequestsTwoPrograms : public testing::TempHome {
protected:
    fs::path store() const { return data_dir() / "plugin-requests"; }
    fs::path package(const std::string& id, const std::string& permissions) const {
        const fs::path folder = root() / "packages" / id;
        write_file(folder / "plugin.toml",
                   "id = \"" + id + "\"\nname = \"" + id +
                       "\"\nversion = \"1.0.0\"\nvaldrune-api = \"0.1\"\npermissions = [" + permissions +
                       "]\n");
        return folder;
    }
    std::string request_line(const std::string& path) const {
        return json{{"args", {{"path", path}}},
                    {"at", request_stamp(request_clock_now())},
                    {"event", "request"},
                    {"op", "install"},
                    {"thread", nullptr}}
                   .dump() +
               "\n";
    }
    // Polls until the condition holds, for 60 s at most.
    static bool eventually(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Waits until the request's file replays to a state that `ready` accepts.
    bool settles(const std::string& id, const std::function<bool(const PluginRequestRecord&)>& ready) {
        return eventually([&] {
            auto record = read_plugin_request(store(), id);
            return record && *record && ready(**record);
        });
    }
    // Whether another process waits for a lock on the open file: a "->" line of /proc/locks on its
    // inode.
    static bool lock_awaited(int fd) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return false;
        const std::string inode = ":" + std::to_string(st.st_ino) + " ";
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);)
            if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
        return false;
    }
    // The `agentRequest` the page got for that request, waiting for it.
    json question(tarnwick::testing::WindowStream& page, const std::string& id) {
        json found;
        page.wait_channel_messages(1, [&](const std::vector<nlohmann::ordered_json>& messages) {
            for (const auto& message : messages)
                if (message.value("type", "") == "agentRequest" && message.value("requestId", "") == id)
                    found = json::parse(message.dump());
            return !found.is_null();
        });
        return found;
    }
    json collected(McpSession& agent, const std::string& id) {
        return agent.ok("plugin_request", {{"request", id}, {"wait_seconds", 60}});
    }
};

TEST_F(AgentRequestsTwoPrograms, RequestsFiledByTheServerAreAskedAnsweredAndSettled) {
    // What an earlier run left: untaken, taken by an instance that died, taken by one still alive.
    tarnwick::testing::LeasePeer alive(data_dir() / "work");
    ASSERT_TRUE(alive.held());
    const std::string untaken = "00000000-0000-4000-8000-00000000000a",
                      orphan = "00000000-0000-4000-8000-00000000000b",
                      held = "00000000-0000-4000-8000-00000000000c";
    write_file(store() / (untaken + ".jsonl"), request_line("/nowhere"));
    write_file(store() / (orphan + ".jsonl"), request_line("/nowhere") +
                                                  R"({"at":"x","event":"taken","instance":"ended-instance"})"
                                                  "\n");
    write_file(
        store() / (held + ".jsonl"),
        request_line("/nowhere") + R"({"at":"x","event":"taken","instance":")" + alive.name() + "\"}\n");
    const std::string held_before = read_file(store() / (held + ".jsonl"));

    tarnwick::testing::ServedProgram workbench;
    ASSERT_TRUE(settles(untaken, [](const auto& r) {
        return r.outcome && std::holds_alternative<OutcomeExpired>(*r.outcome);
    }));
    ASSERT_TRUE(settles(orphan, [](const auto& r) {
        return r.outcome && std::get_if<OutcomeFailed>(&*r.outcome) &&
               std::get<OutcomeFailed>(*r.outcome).kind == "appClosed";
    }));
    EXPECT_EQ(read_file(store() / (held + ".jsonl")), held_before);

    tarnwick::testing::WindowStream page(workbench.port(), workbench.token(), "main");
    ASSERT_TRUE(workbench.invoke("plugin_subscribe", {{"onEvent", {{"__channel", 1}}}}).first);
    McpSession agent("t1");

    // Accepted: installed, and the agent reads the plugin's record.
    const std::string accepted =
        agent.ok("plugin_install", {{"path", package("greeter", "\"project-read\"").string()}})["request"];
    const json asked = question(page, accepted);
    ASSERT_FALSE(asked.is_null());
    EXPECT_EQ(asked["op"], "install");
    EXPECT_EQ(asked["thread"], "t1");
    EXPECT_EQ(asked["plugin"]["permissions"], json::array({"project-read"}));
    ASSERT_TRUE(workbench.invoke("plugin_agent_answer", {{"requestId", accepted}, {"accept", true}}).first);
    const json done = collected(agent, accepted);
    EXPECT_EQ(done["state"], "done");
    EXPECT_EQ(done["info"]["id"], "greeter");
    EXPECT_EQ(done["info"]["status"], "static");
    const auto twice = workbench.invoke("plugin_agent_answer", {{"requestId", accepted}, {"accept", true}});
    EXPECT_FALSE(twice.first);
    EXPECT_EQ(twice.second["error"]["kind"], "pluginRequestUnknown") << twice.second.dump();

    // Rejected.
    const std::string refused =
        agent.ok("plugin_install", {{"path", package("other", "\"editor-read\"").string()}})["request"];
    ASSERT_FALSE(question(page, refused).is_null());
    ASSERT_TRUE(workbench.invoke("plugin_agent_answer", {{"requestId", refused}, {"accept", false}}).first);
    EXPECT_EQ(collected(agent, refused)["state"], "rejected");

    // A request file another process holds under its lock is taken once the lock goes.
    const std::string locked = "00000000-0000-4000-8000-00000000000d";
    {
        const int fd =
            ::open((store() / (locked + ".jsonl")).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        const std::string text = request_line(package("plain", "").string());
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        // The workbench has seen the file and waits for its lock.
        EXPECT_TRUE(eventually([&] { return lock_awaited(fd); }));
        ::close(fd);
    }
    ASSERT_TRUE(settles(locked, [](const auto& r) { return r.outcome.has_value(); }));
    EXPECT_EQ(std::get<OutcomeDone>(*read_plugin_request(store(), locked).value()->outcome).info["id"],
              "plain");

    // The exit with a question open rejects it; what waits behind it fails as appClosed.
    const std::string open =
        agent.ok("plugin_install", {{"path", package("late", "\"project-read\"").string()}})["request"];
    ASSERT_FALSE(question(page, open).is_null());
    const std::string queued = agent.ok("plugin_reload", {{"id", "late"}})["request"];
    ASSERT_TRUE(settles(queued, [](const auto& r) { return r.taken; }));
    workbench.stop();
    EXPECT_EQ(collected(agent, open)["state"], "rejected");
    const json closed = collected(agent, queued);
    EXPECT_EQ(closed["state"], "failed");
    EXPECT_EQ(closed["kind"], "appClosed");
    EXPECT_EQ(closed["message"], "the application closed before it finished this request");
    EXPECT_EQ(read_file(store() / (held + ".jsonl")), held_before);
}

}  // namespace
}  // namespace tarnwick::plugins
