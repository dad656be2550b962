// The page's plugin commands driving a real plugin: a JavaScript observer built here by jco against
// the shipped WIT and run in the plugin host process. The themes it registers are chosen and
// followed, its questions reach the focused window and their answers come back to it, and it reads
// its settings and its granted folder through the same sources the workbench wires.
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "plugins/observe_hub.h"
#include "plugins/plugin_commands.h"
#include "support/kept_reply.h"
#include "wasm/component_suite.h"
#include "wasm/fixture_components.h"

namespace tarnwick::plugins::command_plugin_tests {

using wasm::fixtures::kHostProgram;
using wasm::fixtures::kSources;
using wasm::fixtures::kWit;
using Json = nlohmann::json;

// The component is compiled once for the whole suite, while each test gets its own host, manager
// and folders. Tests call the command entry points directly and then look at the reply, at the
// events recorded by sink(), or at what the plugin itself reports.
class PluginCommandComponents : public wasm::fixtures::ComponentSuite<PluginCommandComponents> {
protected:
    static void SetUpTestSuite() {
        const fs::path fixtures = kSources / "tests/plugins_commands/fixtures";
        const auto wit = wasm::fixtures::staged_wit(
            fixtures, {kWit / "valdrune-plugin", kWit / "tarnwick-observe"}, components() / "wit");
        wasm::fixtures::make_js_component(kHostProgram, fixtures / "command_plugin.js", wit, "command-plugin",
                                          components() / "command.wasm");
    }

    // The order matters: the host comes first because the manager's options refer to it. The
    // host's own callbacks use manager_ before it exists, which works because they capture `this`
    // and read the member only when they are called.
    void SetUp() override {
        ComponentSuite::SetUp();
        host_ = std::make_shared<PluginHost>(PluginHostSources{
            .events = plugins_.question_routes.recording(sink()),
            .granted_folder =
                [this](const PluginEntry& entry) { return plugin_granted_folder(*manager_, entry); },
            .setting_value =
                [this](const PluginEntry& entry, std::string_view key) {
                    return plugin_setting_value(*manager_, entry, key);
                },
        });
        // Differs from "w1", the window call() uses by default, so a test can tell the focused
        // window from the calling one.
        host_->hub()->set_current_window_source([] { return std::optional<std::string>("w2"); });
        PluginRuntimeOptions options{
            .plugins_folder = plugins_folder_.path(),
            .component_cache = cache_.path(),
            .engine = engine_,
            .limits = {},
            .ui = sink(),
            .log = [](std::string_view) {},
            .host_functions =
                [this](const std::shared_ptr<PluginEntry>& entry) { return host_->functions_for(entry); },
        };
        // Its answers reach an asking plugin through its own subscription, as in the workbench.
        link_usage_observers(
            options, host_, [](std::string_view) { return std::nullopt; },
            [this](const std::string& id) { apply_call_effects(*manager_, *host_, id); });
        // The options are moved away here, so everything that adds to them, such as
        // link_usage_observers above, has to run before.
        manager_ = std::make_shared<PluginManager>(std::move(options));
        ASSERT_TRUE(plugins_.set_manager(manager_, host_));
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement.
        std::ofstream(project_.path() / "notes.txt") << "granted text";
    }

    // Records an event as the window's name, a space and the JSON, with "*" when no window is
    // named: "w2 {...}" or "* {...}". The lock is there because events may come from another
    // thread than the test's. The sink captures `this`, so nothing may call it once the fixture is
    // gone.
    PluginUiSink sink() {
        return [this](const std::optional<std::string>& window, const PluginUiEventJson& event) {
            std::lock_guard lock(seen_mutex_);
            seen_.push_back(window.value_or("*") + " " + event->dump());
        };
    }
    // Empties the record as it returns it, so each call shows only what came since the last one.
    // Keep the result in a variable when more than one check needs it.
    std::vector<std::string> seen() {
        std::lock_guard lock(seen_mutex_);
        return std::exchange(seen_, {});
    }

    // The plugin installed as the user installs it, approved with what its folder holds.
    void install() {
        // The manifest sets what the tests rely on: the permissions to ask the user and read a
        // folder, and the settings "root", without a default, and "limit", with the default 3.
        const fs::path source = source_.path() / "asker";
        fs::create_directories(source / "bin");
        std::ofstream(source / "plugin.toml")
            << "id = \"asker\"\nname = \"Asker\"\nversion = \"1.0.0\"\nvaldrune-api = \"0.1\"\ntarnwick-api "
               "= \"0.1\"\n"
               "wasm = \"bin/plugin.wasm\"\npermissions = [\"ask-user\", \"folder-read\"]\n"
               "[[contributes.settings]]\nkey = \"root\"\ntype = \"folder\"\ntitle = \"Root\"\n"
               "[[contributes.settings]]\nkey = \"limit\"\ntype = \"number\"\ntitle = \"Limit\"\ndefault = "
               "3\n";
        fs::copy_file(components() / "command.wasm", source / "bin/plugin.wasm");
        auto installed = install_plugin_from_path(*manager_, source);
        ASSERT_TRUE(installed) << installed.error().message;
        ASSERT_EQ((*installed)["status"], "active") << installed->dump();
        // Drops what the installation itself sent, so the tests start from an empty record.
        seen();
    }

    // Runs a command entry point as the page would invoke it and blocks until the reply is given,
    // so its result can be checked on the next line.
    testing::KeptReply::Answer call(void (*entry)(app::CommandCall, CommandsContext&),
                                    const std::string& name, Json args, const std::string& window = "w1") {
        auto reply = std::make_shared<testing::KeptReply>();
        entry(app::CommandCall(app::Invocation{name, window, std::move(args), reply}), ctx_);
        return reply->wait();
    }
    // What the plugin's command answered ("<none>" for nothing, "err: …" for its error).
    std::string run(const std::string& command, const std::string& argument = "") {
        const auto answer = call(&plugin_run_command, "plugin_run_command",
                                 {{"pluginId", "asker"}, {"commandId", command}, {"arg", argument}});
        // "failed: " marks a command that was refused before it gave an answer; "err: " comes from
        // the plugin's own answer. The tests depend on telling them apart.
        if (!answer.ok) return "failed: " + answer.json_text;
        return Json::parse(answer.json_text).get<std::string>();
    }
    // The answers the plugin was handed, once it holds at least `count`.
    std::string answers_once(std::size_t count) {
        // An answer reaches the plugin some time after plugin_answer has replied, so the plugin is
        // asked again until it has enough. At the deadline the last text is returned, and the
        // caller's comparison then fails showing it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::string got;
        while (std::chrono::steady_clock::now() < deadline) {
            got = run("answers");
            if (!got.empty() && got != "<none>" &&
                static_cast<std::size_t>(std::count(got.begin(), got.end(), '|')) + 1 >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return got;
    }

    // First, so that what the manager sends while it goes still finds them.
    std::mutex seen_mutex_;
    std::vector<std::string> seen_;
    testing::TempDir plugins_folder_, source_, project_;
    Plugins plugins_;
    app::Runtime runtime_{{.workers = 2, .blocking = 2}};
    // Built from plugins_ and runtime_, so it must stay declared after both.
    CommandsContext ctx_{plugins_, runtime_, {}};
    // Declared before manager_, so the fixture lets go of the manager first and the host after it.
    std::shared_ptr<PluginHost> host_;
    std::shared_ptr<PluginManager> manager_;
};

TEST_F(PluginCommandComponents, ARegisteredThemeIsChosenAndFollowedWhenRegisteredAgain) {
    install();
    EXPECT_EQ(run("theme", "#eeeeee"), "<none>");
    // Not chosen yet: registering it tells no window.
    EXPECT_TRUE(seen().empty());
    auto entry = get_plugin(*manager_, "asker").value();
    EXPECT_EQ(plugin_info(*manager_, *entry)["themes"].dump(),
              R"([{"id":"dusk","name":"Dusk","kind":"dark"}])");

    const auto chosen =
        call(&plugin_set_theme, "plugin_set_theme", {{"pluginId", "asker"}, {"themeId", "dusk"}});
    ASSERT_TRUE(chosen.ok) << chosen.json_text;
    // The same text serves twice: as the command's answer and, wrapped in a themeChanged event, as
    // what all windows are told.
    const std::string dusk =
        R"({"pluginId":"asker","theme":{"id":"dusk","name":"Dusk","kind":"dark","tokens":{"--bg-app":"#202028","--fg":"#eeeeee"}}})";
    EXPECT_EQ(chosen.json_text, dusk);
    EXPECT_EQ(seen(), (std::vector<std::string>{R"(* {"type":"themeChanged","theme":)" + dusk + "}"}));

    // The theme is the chosen one now, so registering it with another colour sends an event
    // without choosing it again.
    EXPECT_EQ(run("theme", "#ffffff"), "<none>");
    const auto again = seen();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0].find(R"("--fg":"#ffffff")"), std::string::npos) << again[0];

    // Registered again while the plugin hears of a setting's change: the windows follow too.
    Context manager_commands{plugins_, runtime_};
    // Built by hand because call() takes only entry points with a CommandsContext, and this one
    // takes a Context.
    auto reply = std::make_shared<testing::KeptReply>();
    plugin_settings_set(
        app::CommandCall(app::Invocation{
            "plugin_settings_set", "w1", {{"id", "asker"}, {"key", "limit"}, {"value", 5}}, reply}),
        manager_commands);
    ASSERT_TRUE(reply->wait().ok);
    const auto followed = seen();
    ASSERT_EQ(followed.size(), 1u);
    EXPECT_NE(followed[0].find(R"("--fg":"#abcdef")"), std::string::npos) << followed[0];

    EXPECT_EQ(
        run("raw-theme",
            R"j({"id": "x", "name": "X", "kind": "dark", "tokens": {"--bg": "cross-fade(\"a.png\", \"b.png\")"}})j"),
        R"j(err: token --bg: unsupported value "cross-fade(\"a.png\", \"b.png\")")j");
    // rfind from position 0 tests the start only; the rest of the message is left open.
    EXPECT_EQ(run("raw-theme", "not json").rfind("err: invalid theme JSON: ", 0), 0u);

    // Disabled, the command is refused and the theme no longer resolves.
    ASSERT_TRUE(set_plugin_enabled(*manager_, "asker", false));
    EXPECT_NE(run("answers").find("plugin asker is disabled"), std::string::npos);
    EXPECT_TRUE(list_plugins(*manager_)["activeTheme"].is_null());
}

TEST_F(PluginCommandComponents, AQuestionGoesToTheFocusedWindowAndItsAnswerBackToThePlugin) {
    install();
    EXPECT_EQ(run("ask", "q1"), "<none>");
    EXPECT_EQ(
        seen(),
        (std::vector<std::string>{
            R"(w2 {"type":"pluginQuestion","question":{"pluginId":"asker","question":"q1","text":"Which one?","options":["One","Two","Three"],"image":null}})"}));
    // A plugin may have one question open at a time; q3 below is accepted because q1 has been
    // answered by then.
    EXPECT_EQ(run("ask", "q2"), "err: question pending");

    // Options count from zero: the three offered are 0 to 2, so 3 is refused. The refusal leaves
    // the question open, and the same q1 can still be answered with 2.
    const auto too_far =
        call(&plugin_answer, "plugin_answer", {{"pluginId", "asker"}, {"question", "q1"}, {"option", 3}});
    EXPECT_FALSE(too_far.ok);
    EXPECT_NE(too_far.json_text.find("question q1 has no such option"), std::string::npos)
        << too_far.json_text;
    EXPECT_EQ(
        call(&plugin_answer, "plugin_answer", {{"pluginId", "asker"}, {"question", "q1"}, {"option", 2}})
            .json_text,
        "null");
    EXPECT_EQ(answers_once(1), "question.answered question=q1 option=2");

    EXPECT_EQ(run("ask", "q3"), "<none>");
    // An answer without an option dismisses the question, and the plugin is told so as a different
    // event.
    EXPECT_EQ(call(&plugin_answer, "plugin_answer", {{"pluginId", "asker"}, {"question", "q3"}}).json_text,
              "null");
    // The plugin keeps its earlier answers, so the wait is for two in all.
    EXPECT_EQ(answers_once(2), "question.answered question=q1 option=2|question.dismissed question=q3");
}

TEST_F(PluginCommandComponents, ThePluginReadsItsSettingsAndItsGrantedFolder) {
    install();
    EXPECT_EQ(run("get", "limit"), "3");
    EXPECT_EQ(run("get", "undeclared"), "<none>");
    // The permission alone opens nothing: reading works only once the "root" setting names a
    // folder.
    EXPECT_EQ(run("granted", "notes.txt"), "err: no folder granted");
    ASSERT_TRUE(set_plugin_setting(*manager_, "asker", "limit", 9));
    ASSERT_TRUE(set_plugin_setting(*manager_, "asker", "root", project_.path().string()));
    EXPECT_EQ(run("get", "limit"), "9");
    EXPECT_EQ(run("granted", "notes.txt"), "granted text");
    const auto settings = call(&plugin_settings_get, "plugin_settings_get", {{"id", "asker"}});
    // The settings come in the manifest's order, not in the order they were set: "root" is first
    // although "limit" was set before it.
    EXPECT_EQ(settings.json_text,
              R"([{"key":"root","value":")" + project_.path().string() + R"("},{"key":"limit","value":9}])");
}

}  // namespace tarnwick::plugins::command_plugin_tests
