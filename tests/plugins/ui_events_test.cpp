/*
 * Sends events to a table of subscriber channels, by name or to everyone, and checks that a name
 * without a channel changes nothing while a failed send removes just that subscriber's entry.
 */
#include "plugins/ui_events.h"

#include <gtest/gtest.h>

#include "plugins/fault.h"

namespace tarnwick::plugins {
namespace {

TEST(PluginUiEvents, AFailingSubscriberIsForgottenAndTheOthersStillReceive) {
    PluginUiSubscribers table;
    app::Channel closed("w", 2);
    closed.end();
    table.channels.emplace("a", app::Channel());
    table.channels.emplace("b", closed);
    table.channels.emplace("c", app::Channel());
    send_plugin_ui_event(table, "nobody", nlohmann::json{{"kind", "commandsChanged"}});
    EXPECT_EQ(table.channels.size(), 3u);
    send_plugin_ui_event(table, std::nullopt, nlohmann::json{{"kind", "commandsChanged"}});
    EXPECT_EQ(table.channels.size(), 2u);
    EXPECT_FALSE(table.channels.contains("b"));
    // A fault in place of the JSON also costs the addressed subscriber its entry.
    send_plugin_ui_event(table, "a", plugins::fault("no JSON form"));
    EXPECT_FALSE(table.channels.contains("a"));
    EXPECT_TRUE(table.channels.contains("c"));
}

}  // namespace
}  // namespace tarnwick::plugins
