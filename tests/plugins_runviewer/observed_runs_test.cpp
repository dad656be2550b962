// A finished engine run reaches the plugins that observe usage as "run.finished" with its code,
// through the process-wide slot: the run is the stand-in engine in a pseudo terminal, ended the way
// the runs area ends every run.
#include <gtest/gtest.h>

#include "plugins/observe_hub.h"
#include "plugins_runviewer/run_folders.h"
#include "support/temp_home.h"

namespace tarnwick::plugins::runviewer {
namespace {

using namespace std::chrono_literals;

TEST(ObservedRuns, ARunsEndIsToldWithItsCodeWhileAnObserverListens) {
    testing::TempDir dir;
    auto registry = std::make_shared<runs::RunRegistry>(runs::RegistryOptions{.keep_awake = [](bool) {}});
    std::mutex mutex;
    std::vector<wasm::UsageEvent> seen;
    auto hub = UsageHub::create();
    app::usage::register_process_hub(hub);
    hub->subscribe_usage("watcher", [&](std::vector<wasm::UsageEvent> batch) {
        std::lock_guard lock(mutex);
        seen.insert(seen.end(), batch.begin(), batch.end());
        return Delivery{};
    });
    const auto finished = [&] {
        std::vector<wasm::UsageEvent> out;
        std::lock_guard lock(mutex);
        for (const auto& event : seen)
            if (event.kind == "run.finished") out.push_back(event);
        return out;
    };

    auto run = testing_files::start_stand_in(*registry, dir.path() / "wt", "t");
    ASSERT_TRUE(run.started());
    run.say("end 3");
    ASSERT_TRUE(testing_files::wait_until(
        [&] {
            hub->flush_usage_queues(1s);
            return !finished().empty();
        },
        60s));
    const auto told = finished();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].fields, (std::vector<std::pair<std::string, std::string>>{{"exit", "3"}}));
    EXPECT_EQ(told[0].window, 0u);
    EXPECT_FALSE(told[0].project);
    hub.reset();
}

}  // namespace
}  // namespace tarnwick::plugins::runviewer
