// The plugin events as a page reads them: two windows of a served workbench subscribe through the
// dispatcher and read their event streams over loopback HTTP. Each event arrives as the text it
// was written, to the windows it is meant for, and a question shown in a window that closes comes
// to the focused one through the shell's own window event.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "support/log_test_support.h"
#include "support/window_stream.h"

namespace tarnwick::plugins {
namespace {

using testing::write_file;
using Json = nlohmann::json;

class ServedPluginEvents : public testing::TempHome {
protected:
    ServedPluginEvents() {
        // As the workbench wires it: questions remembered with their window, then to the windows.
        auto& plugins = served_.state.plugins;
        sink_ = plugins.question_routes.recording(
            [&plugins](const std::optional<std::string>& window, const PluginUiEventJson& event) {
                send_plugin_ui_event(plugins.subscribers, window, event);
            });
        host_ = std::make_shared<PluginHost>(PluginHostSources{.events = sink_});
        host_->hub()->set_current_window_source([this] { return focused_; });
        manager_ =
            std::make_shared<PluginManager>(PluginRuntimeOptions{.plugins_folder = data_dir() / "plugins",
                                                                 .component_cache = root() / "cache",
                                                                 .ui = sink_,
                                                                 .log = [](std::string_view) {}});
        EXPECT_TRUE(plugins.set_manager(manager_, host_));
    }

    // A window's page: its event stream open and its channel subscribed to the plugins' events.
    std::unique_ptr<testing::WindowStream> page(const std::string& label, std::uint64_t channel) {
        auto stream =
            std::make_unique<testing::WindowStream>(served_.shell.port(), served_.shell.token(), label);
        EXPECT_TRUE(testing::wait_until(
            [&] { return std::ranges::count(served_.shell.window_labels(), label) == 1; }));
        EXPECT_EQ(testing::dispatch_and_wait(served_.app, "plugin_subscribe", label,
                                             {{"onEvent", {{"__channel", channel}}}})
                      .json_text,
                  "null");
        return stream;
    }
    static std::vector<std::string> texts(const std::vector<nlohmann::ordered_json>& messages) {
        std::vector<std::string> out;
        for (const auto& message : messages) out.push_back(message.dump());
        return out;
    }

    testing::ServedApp served_;
    std::optional<std::string> focused_ = "other";
    PluginUiSink sink_;
    std::shared_ptr<PluginHost> host_;
    std::shared_ptr<PluginManager> manager_;
};

TEST_F(ServedPluginEvents, EachEventReachesItsWindowsAsWrittenAndAQuestionFollowsTheFocus) {
    auto main = page("main", 1);
    auto other = page("other", 2);

    const fs::path source = root() / "painter";
    write_file(source / "plugin.toml",
               "id = \"painter\"\nname = \"Painter\"\nversion = \"1.0.0\"\nvaldrune-api = \"0.1\"\n"
               "[[contributes.themes]]\npath = \"night.json\"\n");
    write_file(source / "night.json",
               R"({"id": "night", "name": "Night", "kind": "light", "tokens": {"--fg": "#111"}})");
    ASSERT_TRUE(install_plugin_from_path(*manager_, source));
    EXPECT_EQ(
        testing::dispatch_and_wait(served_.app, "plugin_set_theme", "main",
                                   {{"pluginId", "painter"}, {"themeId", "night"}})
            .json_text,
        R"({"pluginId":"painter","theme":{"id":"night","name":"Night","kind":"light","tokens":{"--fg":"#111"}}})");
    disable_failed_plugin(manager_->runtime(), *get_plugin(*manager_, "painter").value(), "main",
                          "trapped: out of fuel");
    EXPECT_EQ(testing::dispatch_and_wait(served_.app, "plugin_set_theme", "other",
                                         {{"pluginId", nullptr}, {"themeId", nullptr}})
                  .json_text,
              "null");
    ASSERT_TRUE(host_->hub()->questions().plugin_question_register("painter", "q1", 2));
    const nlohmann::ordered_json question{{"type", "pluginQuestion"},
                                          {"question",
                                           {{"pluginId", "painter"},
                                            {"question", "q1"},
                                            {"text", "Keep it?"},
                                            {"options", {"Yes", "No"}},
                                            {"image", nullptr}}}};
    // As the ask function sends it: to the window that has the focus.
    sink_(host_->hub()->current_window(), question);

    const std::string changed = R"({"type":"commandsChanged"})";
    const std::string themed =
        R"({"type":"themeChanged","theme":{"pluginId":"painter","theme":{"id":"night","name":"Night","kind":"light","tokens":{"--fg":"#111"}}}})";
    const std::string cleared = R"({"type":"themeChanged","theme":null})";
    const std::string notified =
        "{\"type\":\"notification\",\"pluginId\":\"painter\",\"level\":\"error\",\"title\":\"Plugin "
        "\u201cPainter\u201d was disabled\","
        "\"body\":\"trapped: out of fuel\"}";
    // A window that subscribes is told first whether anybody listens for usage.
    const std::string unheard = R"({"type":"usageListening","listening":false})";
    EXPECT_EQ(texts(main->wait_channel_messages(1, 6)),
              (std::vector<std::string>{unheard, changed, themed, notified, changed, cleared}));
    EXPECT_EQ(texts(other->wait_channel_messages(2, 6)),
              (std::vector<std::string>{unheard, changed, themed, changed, cleared, question.dump()}));

    // The window the question waits in closes: the focused window is shown it.
    focused_ = "main";
    ASSERT_TRUE(served_.shell.close_window("other"));
    const auto moved = texts(main->wait_channel_messages(1, 7));
    ASSERT_EQ(moved.size(), 7u);
    EXPECT_EQ(moved.back(), question.dump());
}

}  // namespace
}  // namespace tarnwick::plugins
