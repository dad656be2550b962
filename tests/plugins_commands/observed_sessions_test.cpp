// An agent session's states reach the plugins that observe usage as "session.state" ("starting",
// "running", then "exited" with the agent's code) through the process-wide slot: the agent is the
// sessions' stand-in script in a real pseudo terminal.
#include "plugins/observe_hub.h"
#include "sessions/session_fixture.h"

namespace tarnwick::sessions::testing {
namespace {

using ObservedSessions = SessionTest;
using StateFields = std::vector<std::pair<std::string, std::string>>;

TEST_F(ObservedSessions, AnAgentsStartAndEndAreToldWhileAnObserverListens) {
    std::mutex mutex;
    std::vector<StateFields> states;
    auto hub = plugins::UsageHub::create();
    app::usage::register_process_hub(hub);
    hub->subscribe_usage("watcher", [&](std::vector<wasm::UsageEvent> batch) {
        std::lock_guard lock(mutex);
        for (const auto& event : batch)
            if (event.kind == "session.state") states.push_back(event.fields);
        return plugins::Delivery{};
    });
    const auto told = [&] {
        std::lock_guard lock(mutex);
        return states;
    };

    profile("failing", {{"env", {{"AGENT_MODE", "fail"}}}});
    thread("failing");
    ASSERT_TRUE(session_start(ctx_, std::string(kThreadId), std::nullopt, std::nullopt));
    ASSERT_TRUE(eventually(
        [&] {
            hub->flush_usage_queues(std::chrono::seconds(1));
            return told().size() >= 3;
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(told(),
              (std::vector<StateFields>{
                  {{"state", "starting"}}, {{"state", "running"}}, {{"state", "exited"}, {"exit", "1"}}}));
    hub.reset();
}

}  // namespace
}  // namespace tarnwick::sessions::testing
