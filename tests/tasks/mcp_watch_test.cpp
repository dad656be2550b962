// A task the real tarnwick-mcp creates reaches the workbench through the tasks folder's watcher: a
// `tasks_changed` event and the task in the general list, without a restart.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "mcp/mcp_child.h"
#include "support/event_recorder.h"
#include "support/temp_home.h"
#include "tasks/delivery_pass.h"
#include "tasks/register.h"
#include "tasks/watch.h"

namespace tarnwick::tasks {
namespace {

class McpTaskWatch : public tarnwick::testing::TempHome {};

TEST_F(McpTaskWatch, ATaskAnAgentCreatesIsAnnouncedAndListed) {
    tarnwick::testing::EventRecorder sent;
    Delivery quiet(Stored{}, data_dir() / "delivery.json");
    DeliveryPasses passes;
    DeliveryPorts ports;  // nobody listens: no session is touched
    WatchedTasks watched;
    watch_task_registers(watched, sent.recorder(), {quiet, passes, ports});
    const auto announced = [&] {
        std::size_t count = 0;
        for (const auto& event : sent.events())
            if (event.name == "tasks_changed") ++count;
        return count;
    };

    const auto run = tarnwick::testing::run_mcp(
        R"({"id":1,"jsonrpc":"2.0","method":"tools/call","params":{"name":"create_task","arguments":{"title":"from the agent"}}})"
        "\n");
    ASSERT_NE(run.out.find(R"("id":1,"state":"pending","title":"from the agent")"), std::string::npos)
        << run.out;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (announced() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    watched.stop();
    EXPECT_GE(announced(), 1u);
    const auto tasks = read_task_register(data_dir() / "tasks" / "app.jsonl");
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].text, "from the agent");
    EXPECT_EQ(tasks[0].by, "agent");
}

}  // namespace
}  // namespace tarnwick::tasks
