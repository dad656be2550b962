// The switch and integration commands through the real dispatcher. The test program has no server
// beside it, so turning the switch on finds none.
#include "mcp_integration/commands.h"

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "gaps_cases.h"
#include "support/dispatcher.h"
#include "support/temp_home.h"

namespace tarnwick::mcp_integration {
namespace {

using nlohmann::json;
using testing::KeptReply;

class McpCommands : public tarnwick::testing::Dispatching<testing::TempHome> {
protected:
    // The switch is reset through a free function because its state does not live in the fixture;
    // left on, it would reach the next test in the same process.
    void TearDown() override { reset_mcp_switch(); }
};

TEST_F(McpCommands, SwitchAndStatus) {
    EXPECT_EQ(answer("mcp_status").json_text, R"({"state":"off"})");
    EXPECT_FALSE(answer("mcp_set_enabled").ok);
    EXPECT_FALSE(answer("mcp_set_enabled", {{"enabled", "yes"}}).ok);
    const auto on = testing::answer_value(answer("mcp_set_enabled", {{"enabled", true}}));
    EXPECT_EQ(on["state"], "unavailable");
    EXPECT_EQ(on["reason"]["code"], "notFound");
    // Only the end of the path is fixed, as the folder depends on where the test program lies.
    EXPECT_TRUE(on["reason"]["path"].get<std::string>().ends_with("/tarnwick-mcp"));
    // The failed start is remembered: the status repeats the same reason until the switch is
    // turned off, which clears it.
    EXPECT_EQ(testing::answer_value(answer("mcp_status")), on);
    EXPECT_EQ(answer("mcp_set_enabled", {{"enabled", false}}).json_text, R"({"state":"off"})");

    const json missing = testing::answer_error(answer("mcp_integration_status", {{"profile", "nope"}}));
    EXPECT_EQ(missing["kind"], "profileNotFound");
    EXPECT_EQ(testing::answer_error(answer("mcp_global_preview", {{"profile", "nope"}}))["kind"],
              "profileNotFound");
}

TEST(McpGaps, TextForms) {
    // EXPECT_EQ does not stop the test, so one wrong text does not hide the others.
    for (const auto& [text, expected] : gap_cases()) EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace tarnwick::mcp_integration
