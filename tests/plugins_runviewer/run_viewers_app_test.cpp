// The run viewers in the assembly: plugin_view_shown joined to the command table, and the runs source
// the start-up attaches, over an application with no plugin host and no project.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/run_viewers.h"

namespace tarnwick::plugins::runviewer::assembly_tests {

class RunViewersApp : public tarnwick::testing::AppFixture {};

TEST_F(RunViewersApp, TheShownNoticeIsACommandAndTheSourceSeesTheApplication) {
    const auto shown = answer("plugin_view_shown", "main", {{"pluginId", "viewer"}, {"toolWindow", "runs"}});
    EXPECT_FALSE(shown.ok);
    EXPECT_NE(shown.json_text.find("the plugin host did not start"), std::string::npos) << shown.json_text;
    const auto unnamed = answer("plugin_view_shown", "main", {{"pluginId", "viewer"}});
    EXPECT_FALSE(unnamed.ok);
    EXPECT_NE(unnamed.json_text.find("toolWindow"), std::string::npos) << unnamed.json_text;

    const auto source = app::run_viewers_source(app_);
    EXPECT_EQ(source.registry.get(), &state_.runs);
    const auto shown_project = source.window_project("main");
    ASSERT_TRUE(shown_project.has_value()) << shown_project.error().message();
    EXPECT_EQ(*shown_project, std::nullopt);
    EXPECT_EQ(source.list_projects(), std::vector<std::string>{});
    EXPECT_EQ(source.project_threads("p").error().message(), "no project p");
    // The hub takes the source once and becomes the registry's listener.
    ASSERT_TRUE(state_.run_hub->attach_runs_source(source));
    EXPECT_FALSE(state_.run_hub->attach_runs_source(source));
}

}  // namespace tarnwick::plugins::runviewer::assembly_tests
