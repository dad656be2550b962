// The page's plugin commands on a real manager over real plugin folders: answers to a plugin's
// question, the frame colour of the chosen theme, and the published list `tarnwick_mcp` reads,
// rewritten while a reader loops.
#include "plugins/plugin_commands.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "plugins/published_list.h"
#include "support/kept_reply.h"
#include "support/temp_home.h"

namespace tarnwick::plugins {
namespace {

using testing::read_file;
using testing::write_file;

class PluginCommandsSuite : public testing::TempHome {
protected:
    PluginCommandsSuite()
        : manager_(PluginRuntimeOptions{.plugins_folder = data_dir() / "plugins",
                                        .component_cache = root() / "cache",
                                        .log = [](std::string_view) {}}),
          host_(PluginHostSources{}) {}

    std::shared_ptr<PluginEntry> install(const std::string& id, const std::string& name) {
        const fs::path folder = data_dir() / "plugins" / id;
        write_file(folder / "plugin.toml",
                   "id = \"" + id + "\"\nname = \"" + name + "\"\nversion = \"1.2.0\"\nvaldrune-api = \"0.1\"\n");
        add_loaded_plugin(manager_, folder, load_plugin_folder(folder));
        auto entry = get_plugin(manager_, id);
        EXPECT_TRUE(entry) << id;
        return entry ? *entry : nullptr;
    }

    PluginManager manager_;
    PluginHost host_;
};

TEST_F(PluginCommandsSuite, AQuestionIsAnsweredOnceWithinItsOptions) {
    install("asker", "Asker");
    auto& questions = host_.hub()->questions();
    ASSERT_TRUE(questions.plugin_question_register("asker", "q1", 3));
    EXPECT_EQ(questions.plugin_question_register("asker", "q2", 2).error(), "question pending");

    const AnswerDelivery none;
    auto wrong_plugin = answer_plugin_question(manager_, host_, "nobody", "q1", 0, none);
    EXPECT_EQ(wrong_plugin.error().message, "no plugin nobody");
    auto other_question = answer_plugin_question(manager_, host_, "asker", "q9", 0, none);
    EXPECT_EQ(other_question.error().kind, PluginErrorKind::plugin_question_unknown);
    EXPECT_EQ(other_question.error().message, "plugin asker has no question q9 in view");

    auto too_far = answer_plugin_question(manager_, host_, "asker", "q1", 3, none);
    EXPECT_EQ(too_far.error().kind, PluginErrorKind::plugin_invalid);
    EXPECT_EQ(too_far.error().message, "question q1 has no such option");
    // Still open: index 2 of three is taken, and a second answer finds nothing.
    EXPECT_TRUE(answer_plugin_question(manager_, host_, "asker", "q1", 2, none));
    EXPECT_EQ(answer_plugin_question(manager_, host_, "asker", "q1", 2, none).error().kind,
              PluginErrorKind::plugin_question_unknown);
    // Once answered, the plugin may ask again; a dismissal closes it too.
    ASSERT_TRUE(questions.plugin_question_register("asker", "q2", 2));
    EXPECT_TRUE(answer_plugin_question(manager_, host_, "asker", "q2", std::nullopt, none));
    EXPECT_TRUE(questions.plugin_question_register("asker", "q3", 4));
}

TEST_F(PluginCommandsSuite, TheFrameColourTakesOnlyHexadecimalColours) {
    // No theme chosen: a good colour changes nothing, a bad one is still refused.
    EXPECT_TRUE(set_theme_frame(manager_, "#abc"));
    EXPECT_FALSE(fs::exists(manager_.state_file()));
    EXPECT_EQ(set_theme_frame(manager_, "#ggg").error().message, "not a hex colour: #ggg");

    manager_.change_state([](PersistedState& state) { state.theme = ThemeRef{.plugin = "p", .theme = "dark"}; });
    for (const std::string good : {"#abc", "#A1B2C3", "#a1b2c3d4"}) {
        ASSERT_TRUE(set_theme_frame(manager_, good)) << good;
        EXPECT_EQ(manager_.state().theme->frame, good);
    }
    const std::string saved = read_file(manager_.state_file());
    for (const std::string bad : {"#abcd", "#ggg", "rgba(1, 2, 3, 0.5)", "abc", "", "#"}) {
        auto refused = set_theme_frame(manager_, bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().kind, PluginErrorKind::plugin_invalid);
        EXPECT_EQ(refused.error().message, "not a hex colour: " + bad);
    }
    EXPECT_EQ(read_file(manager_.state_file()), saved);
    EXPECT_EQ(manager_.state().theme->frame, "#a1b2c3d4");
    ASSERT_TRUE(set_theme_frame(manager_, std::nullopt));
    EXPECT_EQ(manager_.state().theme->frame, std::nullopt);
}

TEST_F(PluginCommandsSuite, ThePublishedListIsByNameWithEveryKey) {
    install("beta", "beta");
    auto alpha = install("alpha-two", "Alpha");
    {
        std::lock_guard lock(alpha->status_mutex);
        alpha->status = PluginStatus::failed;
        alpha->failure = "trapped: out of fuel";
    }
    using namespace std::chrono;
    const auto when = sys_days{year{2026} / 3 / 9} + hours(7) + minutes(5) + seconds(2) + milliseconds(41);
    EXPECT_EQ(published_list_text(manager_.runtime().plugins(), when),
              "{\n"
              "  \"published_at\": \"2026-03-09T07:05:02.041Z\",\n"
              "  \"plugins\": [\n"
              "    {\n"
              "      \"id\": \"alpha-two\",\n"
              "      \"name\": \"Alpha\",\n"
              "      \"version\": \"1.2.0\",\n"
              "      \"status\": \"failed\",\n"
              "      \"reason\": \"trapped: out of fuel\",\n"
              "      \"has_code\": false,\n"
              "      \"permissions\": []\n"
              "    },\n"
              "    {\n"
              "      \"id\": \"beta\",\n"
              "      \"name\": \"beta\",\n"
              "      \"version\": \"1.2.0\",\n"
              "      \"status\": \"" + std::string(status_name(get_plugin(manager_, "beta").value()->current_status())) + "\",\n"
              "      \"reason\": null,\n"
              "      \"has_code\": false,\n"
              "      \"permissions\": []\n"
              "    }\n"
              "  ]\n"
              "}");
    EXPECT_EQ(published_list_text({}, when), "{\n  \"published_at\": \"2026-03-09T07:05:02.041Z\",\n  \"plugins\": []\n}");
}

TEST_F(PluginCommandsSuite, EveryCommandsChangedRepublishesWhileAReaderLoops) {
    install("one", "One");
    const fs::path file = data_dir() / "plugins" / "status.json";
    std::vector<std::string> forwarded;
    std::mutex forwarded_mutex;
    auto sink = publishing_sink(
        file, [this] { return std::optional(manager_.runtime().plugins()); },
        [&](const std::optional<std::string>&, const PluginUiEventJson& event) {
            std::lock_guard lock(forwarded_mutex);
            forwarded.push_back(event->dump());
        });
    sink(std::nullopt, notification_event("one", NotificationLevel::info, "t", "b"));
    EXPECT_FALSE(fs::exists(file));

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done) {
            std::error_code error;
            if (!fs::exists(file, error)) continue;
            const auto text = read_file(file);
            ++reads;
            if (!nlohmann::json::accept(text) || !text.ends_with("}")) ++torn;
        }
    });
    for (int round = 0; round < 200; ++round) sink(std::nullopt, commands_changed_event());
    // The reader saw the file at least once before it stops.
    while (reads == 0) std::this_thread::yield();
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    const auto published = nlohmann::json::parse(read_file(file));
    EXPECT_EQ(published["plugins"][0]["id"], "one");
    std::lock_guard lock(forwarded_mutex);
    EXPECT_EQ(forwarded.size(), 201u);
    EXPECT_EQ(forwarded.back(), R"({"type":"commandsChanged"})");
}

TEST_F(PluginCommandsSuite, AnUnwritableFolderIsLoggedAndTheEventStillGoesOn) {
    const fs::path folder = root() / "not-a-folder";
    write_file(folder, "a file");
    int forwarded = 0;
    std::vector<std::string> logged;
    auto sink = publishing_sink(
        folder / "status.json", [] { return std::optional(std::vector<std::shared_ptr<PluginEntry>>{}); },
        [&](const std::optional<std::string>&, const PluginUiEventJson&) { ++forwarded; },
        [&](std::string_view line) { logged.emplace_back(line); });
    sink(std::nullopt, commands_changed_event());
    sink(std::nullopt, commands_changed_event());
    EXPECT_EQ(forwarded, 2);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_TRUE(logged[0].starts_with("publishing the plugin list: ")) << logged[0];
}

TEST_F(PluginCommandsSuite, AUsageBatchDeliversItsFirstFifty) {
    nlohmann::json events = nlohmann::json::array();
    for (int i = 0; i < 60; ++i) events.push_back({{"kind", "toolwindow.shown"}, {"id", "w" + std::to_string(i)}});
    const auto batch = usage_events_for_observers(events, 2, 100);
    ASSERT_EQ(batch.size(), 50u);
    EXPECT_EQ(batch.front().kind, "toolwindow.shown");
    EXPECT_EQ(batch.back().fields, (std::vector<std::pair<std::string, std::string>>{{"id", "w49"}}));
    EXPECT_EQ(batch.back().window, 2u);
    EXPECT_LT(batch.front().seq, batch.back().seq);
}

TEST_F(PluginCommandsSuite, TheCommandEntriesAnswerAndRefuse) {
    app::Runtime runtime({.workers = 2, .blocking = 2});
    Plugins plugins;
    CommandsContext ctx{plugins, runtime, {}};
    auto call = [&](void (*entry)(app::CommandCall, CommandsContext&), const std::string& name,
                    nlohmann::json args) {
        auto reply = std::make_shared<testing::KeptReply>();
        entry(app::CommandCall(app::Invocation{name, "main", std::move(args), reply}), ctx);
        return reply->wait();
    };
    const nlohmann::json answer_args = {{"pluginId", "asker"}, {"question", "q1"}, {"option", 1}};
    auto before = call(&plugin_answer, "plugin_answer", answer_args);
    EXPECT_FALSE(before.ok);
    EXPECT_NE(before.json_text.find("the plugin host did not start"), std::string::npos) << before.json_text;
    EXPECT_EQ(call(&plugin_set_active_file, "plugin_set_active_file", {{"path", "/a.txt"}}).json_text, "null");

    auto manager = std::make_shared<PluginManager>(PluginRuntimeOptions{
        .plugins_folder = data_dir() / "plugins", .component_cache = root() / "cache", .log = [](std::string_view) {}});
    auto host = std::make_shared<PluginHost>(PluginHostSources{});
    ASSERT_TRUE(plugins.set_manager(manager, host));
    const fs::path folder = data_dir() / "plugins" / "asker";
    write_file(folder / "plugin.toml", "id = \"asker\"\nname = \"Asker\"\nversion = \"1.0.0\"\nvaldrune-api = \"0.1\"\n");
    add_loaded_plugin(*manager, folder, load_plugin_folder(folder));

    ASSERT_TRUE(host->hub()->questions().plugin_question_register("asker", "q1", 3));
    auto out_of_range = call(&plugin_answer, "plugin_answer", {{"pluginId", "asker"}, {"question", "q1"}, {"option", 3}});
    EXPECT_FALSE(out_of_range.ok);
    EXPECT_NE(out_of_range.json_text.find("\"kind\":\"pluginInvalid\""), std::string::npos) << out_of_range.json_text;
    EXPECT_EQ(call(&plugin_answer, "plugin_answer", answer_args).json_text, "null");
    auto mistyped = call(&plugin_answer, "plugin_answer", {{"pluginId", "asker"}, {"question", 7}});
    EXPECT_FALSE(mistyped.ok);
    EXPECT_NE(mistyped.json_text.find("question"), std::string::npos) << mistyped.json_text;

    auto bad_colour = call(&plugin_set_theme_frame, "plugin_set_theme_frame", {{"color", "#abcd"}});
    EXPECT_FALSE(bad_colour.ok);
    EXPECT_NE(bad_colour.json_text.find("not a hex colour: #abcd"), std::string::npos) << bad_colour.json_text;
    EXPECT_EQ(call(&plugin_set_theme_frame, "plugin_set_theme_frame", {{"color", nullptr}}).json_text, "null");

    auto unknown = call(&plugin_run_command, "plugin_run_command", {{"pluginId", "nobody"}, {"commandId", "go"}});
    EXPECT_FALSE(unknown.ok);
    EXPECT_NE(unknown.json_text.find("\"kind\":\"pluginNotFound\""), std::string::npos) << unknown.json_text;
    auto no_code = call(&plugin_run_command, "plugin_run_command",
                        {{"pluginId", "asker"}, {"commandId", "go"}, {"arg", nullptr}});
    EXPECT_FALSE(no_code.ok);
    EXPECT_NE(no_code.json_text.find("asker"), std::string::npos) << no_code.json_text;

    EXPECT_EQ(call(&plugin_set_active_file, "plugin_set_active_file", {{"path", "/a.txt"}}).json_text, "null");
    {
        std::lock_guard lock(plugins.active_files.mutex);
        EXPECT_EQ(plugins.active_files.by_window.at("main"), "/a.txt");
    }
    plugins_window_destroyed(plugins, "main");
    std::lock_guard lock(plugins.active_files.mutex);
    EXPECT_TRUE(plugins.active_files.by_window.empty());
}

}  // namespace
}  // namespace tarnwick::plugins
