// An initiative copied into the general task list (also while tarnwick-mcp appends to it), and a task
// published once however often its publication is tried.
#include <gtest/gtest.h>

#include <thread>

#include "mcp/mcp_child.h"
#include "stellwort/initiatives/initiatives_fixture.h"

namespace tarnwick::stellwort::initiatives::peer {
namespace {

using nlohmann::json;

// The pointer leads into list, so list must outlive it; null when no text matches. The first match
// wins if two tasks share a text.
const json* task_titled(const json& list, const std::string& text) {
    for (const auto& task : list)
        if (task["text"] == text) return &task;
    return nullptr;
}

TEST_F(Initiatives, ACopyAddsTheTaskWithItsStateAndLocalProject) {
    // The same remote address stands on the initiative below, which is how the copy can name this
    // local folder as its project.
    const fs::path shop = repository("shop", "git@example:shop.git", "2026-03-01T00:00:00Z");
    server_.put(initiative_json(
        "d", "Ship it", {{"state", "done"}, {"priority", "high"}, {"project", "git@example:shop.git"}}));
    server_.put(initiative_json("p", "Plan it", {{"description", ""}}));
    // These two differ from accepted names only in the case of the first letter. The server
    // delivers them normally, which is why the refusal further down carries status 200: it is made
    // after a good answer.
    server_.put(initiative_json("bad-state", "Loud", {{"state", "Done"}}));
    server_.put(initiative_json("bad-priority", "Louder", {{"priority", "High"}}));

    const json done = ok("initiative_copy", {{"id", "d"}});
    // The counts are taken to tell writing from not writing: the pending copy moves 2 to 3, and
    // the refused ones must leave it at 3.
    EXPECT_EQ(register_lines(), 2u);
    const json* copied = task_titled(done, "Ship it");
    ASSERT_NE(copied, nullptr) << done.dump();
    EXPECT_EQ((*copied)["state"], "done");
    EXPECT_EQ((*copied)["priority"], "high");
    EXPECT_EQ((*copied)["project"], shop.string());
    EXPECT_EQ((*copied)["description"], "about Ship it");
    EXPECT_EQ((*copied)["by"], "user");

    const json pending = ok("initiative_copy", {{"id", "p"}});
    EXPECT_EQ(register_lines(), 3u);
    const json* planned = task_titled(pending, "Plan it");
    ASSERT_NE(planned, nullptr);
    EXPECT_EQ((*planned)["state"], "pending");
    EXPECT_EQ((*planned)["description"], "");
    // The server's null project becomes a missing key in the task, not a null one.
    EXPECT_FALSE(planned->contains("project"));

    // Names the register does not take are refused before anything is written.
    for (const char* id : {"bad-state", "bad-priority"})
        EXPECT_EQ(refused("initiative_copy", {{"id", id}}).dump(), R"({"cause":"refused","status":200})");
    EXPECT_EQ(register_lines(), 3u);
    EXPECT_EQ(refused("initiative_copy", {{"id", "missing"}})["cause"], "notFound");
}

// Two writers add to one register at the same time, this process by copying and the MCP child by
// create_task. A lost line would lower the number of tasks, and a mixed-up task number would put a
// state on the wrong one.
TEST_F(Initiatives, CopiesKeepTheirTasksRightWhileTarnwickMcpAppends) {
    constexpr int kCopies = 12, kAgentTasks = 40;
    for (int i = 0; i < kCopies; ++i)
        server_.put(
            initiative_json("c" + std::to_string(i), "Copied " + std::to_string(i), {{"state", "done"}}));
    // One JSON-RPC request to a line, all prepared beforehand so the child can work through them
    // without waiting for the test.
    std::string input;
    for (int i = 0; i < kAgentTasks; ++i)
        input += json{{"jsonrpc", "2.0"},
                      {"id", i + 1},
                      {"method", "tools/call"},
                      {"params",
                       {{"name", "create_task"}, {"arguments", {{"title", "Agent " + std::to_string(i)}}}}}}
                     .dump() +
                 "\n";
    // Filled by the writer thread and read only after join, so it needs no lock.
    tarnwick::testing::McpRun agent;
    std::thread writer([&] { agent = tarnwick::testing::run_mcp(input); });
    for (int i = 0; i < kCopies; ++i) ok("initiative_copy", {{"id", "c" + std::to_string(i)}});
    writer.join();
    // One answer line for each request: fewer would mean the child stopped early, and the register
    // check below would then blame the wrong thing.
    ASSERT_EQ(agent.lines().size(), static_cast<std::size_t>(kAgentTasks)) << agent.err;

    // 12 copies and 40 agent tasks must give exactly 52.
    const auto tasks = tasks::read_task_register(general_list());
    ASSERT_EQ(tasks.size(), static_cast<std::size_t>(kCopies + kAgentTasks));
    for (const auto& task : tasks) {
        // The text tells who wrote a task, so state and author can be checked against it: a done
        // state meant for a copy but landing on an agent's task shows up here.
        const bool copy = task.text.starts_with("Copied ");
        EXPECT_EQ(task.state, copy ? tasks::TaskState::done : tasks::TaskState::pending) << task.text;
        EXPECT_EQ(task.by, copy ? "user" : "agent") << task.text;
    }
}

TEST_F(Initiatives, ATaskIsPublishedOnceHoweverOftenItIsTried) {
    const fs::path shop = repository("shop", "https://git.example/shop", "2026-03-01T00:00:00Z");
    // Added to an empty list, these two become tasks 1 and 2, the numbers used below.
    ASSERT_TRUE(tasks::add_task(general_list(), {.text = "Publish me", .project = shop.string()}));
    ASSERT_TRUE(tasks::add_task(general_list(), {.text = "Lost on the way", .description = "d"}));

    // Nobody listens there: no answer, and the id is on the task already.
    configure("https://127.0.0.1:1");
    // The cause comes without a status because no HTTP answer arrived.
    EXPECT_EQ(refused("initiative_publish", {{"taskId", 1}}).dump(), R"({"cause":"unreachable"})");
    EXPECT_EQ(register_lines(), 3u);
    // Read back from the register, not from the answer, since the id must survive a failed try: it
    // is what lets a later try name the same initiative.
    const auto reserved = tasks::find_registered_task(general_list(), 1);
    ASSERT_TRUE(reserved && reserved->resident_id);
    const std::string id = *reserved->resident_id;
    EXPECT_EQ(id.size(), 36u);

    configure(server_.url());
    const json created = ok("initiative_publish", {{"taskId", 1}});
    EXPECT_EQ(created["outcome"], "created");
    // The server was changed in between and the id is still the reserved one.
    EXPECT_EQ(created["initiative"]["id"], id);
    EXPECT_EQ(created["initiative"]["localProject"], shop.string());
    // The project is sent as the repository's remote address, while localProject above is the
    // folder on this machine. A task without a description sends an empty one.
    EXPECT_EQ(
        server_.seen().back().body,
        R"({"description":"","id":")" + id +
            R"(","priority":null,"project":"https://git.example/shop","state":"pending","title":"Publish me"})");
    // No second reservation, and the task is gone.
    EXPECT_EQ(register_lines(), 4u);
    // The line count grew while the task went away: the register records a removal by appending,
    // so lines and tasks are different counts.
    EXPECT_FALSE(tasks::find_registered_task(general_list(), 1));
    EXPECT_EQ(refused("initiative_publish", {{"taskId", 1}}).dump(), R"({"cause":"notFound"})");

    // The server kept it and the answer was lost: the next try is told it exists.
    server_.lose_next_creation_answer();
    EXPECT_FALSE(refused("initiative_publish", {{"taskId", 2}}).empty());
    // The retry sends the id reserved before the lost answer, so the server finds it and answers
    // 200 instead of 201. A new id for each try would have left two initiatives there.
    const json existing = ok("initiative_publish", {{"taskId", 2}});
    EXPECT_EQ(existing["outcome"], "existing");
    EXPECT_EQ(existing["initiative"]["description"], "d");
    EXPECT_FALSE(existing["initiative"].contains("localProject"));
    // Being told it exists also ends in removal, so both tasks have left the list.
    EXPECT_TRUE(tasks::read_task_register(general_list()).empty());
}

}  // namespace
}  // namespace tarnwick::stellwort::initiatives::peer
