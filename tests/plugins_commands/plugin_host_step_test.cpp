// The start-up step of the plugin host when the host cannot start: the workbench goes on with
// static plugins, and the catalog of shipped packages still answers.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "support/dispatcher.h"

namespace tarnwick::testing {
namespace {

class PluginHostStep : public tarnwick::testing::Dispatching<TempHome> {};

TEST_F(PluginHostStep, WithoutAHostTheCatalogStillAnswers) {
    // A file where the plugins folder should be: the host cannot start.
    write_file(data_dir() / "plugins", "");
    ::testing::internal::CaptureStderr();
    for (const auto& step : app::startup_steps())
        if (step.name == "[plugins]") step.run(app_);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("[plugins] the plugin host could not start: "), std::string::npos) << logged;
    EXPECT_FALSE(state_.plugins.manager());

    const auto catalog = dispatch_and_wait(app_, "plugin_catalog", "main", nlohmann::json::object());
    ASSERT_TRUE(catalog.ok) << catalog.json_text;
    EXPECT_EQ(catalog.json_text, "[]");
    EXPECT_FALSE(dispatch_and_wait(app_, "plugin_list", "main", nlohmann::json::object()).ok);
}

}  // namespace
}  // namespace tarnwick::testing
