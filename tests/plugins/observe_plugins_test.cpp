// Observer plugins under the manager, in the real host process: the component is built here from
// observe_fixtures/observer.js by jco against the shipped observer world. Usage events reach the
// plugins that declare "observe-usage" and run, a plugin that breaks in `on-events` is disabled
// alone, and a plugin's excluded projects hold across disabling and enabling it.
#include <fstream>

#include <gtest/gtest.h>

#include "plugins/host_functions.h"
#include "plugins/manager.h"
#include "plugins/observe_hub.h"
#include "wasm/component_suite.h"
#include "wasm/fixture_components.h"

namespace tarnwick::plugins {
namespace {

using namespace std::chrono_literals;
using wasm::fixtures::kHostProgram;
using wasm::fixtures::kSources;
using wasm::fixtures::kWit;

// Gives the tests a plugin host and a manager wired to each other, with several plugins installed
// from one compiled component. A test calls install() for the ids it needs, emit() to publish
// events and wait for the queues, and seen() to ask a plugin what reached it. UI events and log
// lines gather in events_ and logged_ under mutex_, and the helpers that read events_ also empty
// it.
class ObservePluginsSuite : public wasm::fixtures::ComponentSuite<ObservePluginsSuite> {
protected:
    // gtest runs this once before the first test of the suite, so the jco build is paid for once
    // and install() copies the finished observer.wasm for each id.
    static void SetUpTestSuite() {
        const auto& d = components();
        const auto wit =
            wasm::fixtures::staged_wit(kWit / "tarnwick-observe", {kWit / "valdrune-plugin"}, d / "wit");
        wasm::fixtures::run_tool({(kHostProgram / "node_modules/.bin/jco").string(), "componentize",
                                  (kSources / "tests/plugins/observe_fixtures/observer.js").string(), "--wit",
                                  wit.string(), "-n", "observer", "--backend", "qjs",
                                  "--backend-qjs-disable-async", "-o", (d / "observer.wasm").string()},
                                 d);
    }

    void SetUp() override {
        ComponentSuite::SetUp();
        // A missing window is written as "*", so an event for all windows reads like `*
        // {"type":"usageListening","listening":true}`. An event that could not be turned into JSON
        // is recorded as its error message instead of being dropped.
        const PluginUiSink sink = [this](const std::optional<std::string>& window,
                                         const PluginUiEventJson& event) {
            std::lock_guard lock(mutex_);
            events_.push_back(window.value_or("*") + " " + (event ? event->dump() : event.error().message()));
        };
        host_ =
            std::make_shared<PluginHost>(PluginHostSources{.events = sink, .log = [](std::string_view) {}});
        // The usage side gets the same sink as the host and the manager, so listening notices and
        // plugin notifications land in one list in the order they arrive.
        host_->hub()->usage().set_ui_sink(sink);
        PluginRuntimeOptions options{
            .plugins_folder = plugins_.path(),
            .component_cache = cache_.path(),
            .engine = engine_,
            .ui = sink,
            .log =
                [this](std::string_view line) {
                    std::lock_guard lock(mutex_);
                    logged_.emplace_back(line);
                },
            .host_functions =
                [this](const std::shared_ptr<PluginEntry>& entry) { return host_->functions_for(entry); }};
        // The reader passed here goes through manager_, which is still null at this point and is
        // assigned below. It captures `this` so that it sees the later value, and it must not run
        // before that assignment. The linking has to come before options is moved into the
        // manager.
        link_usage_observers(options, host_, [this](std::string_view id) -> std::optional<nlohmann::json> {
            const auto state = manager_->state();
            const auto plugin = state.settings.find(id);
            // No stored settings, or settings without this key, give nullopt, which keeps "nothing
            // stored" apart from a stored empty list.
            if (plugin == state.settings.end() || !plugin->second.contains("excluded-projects"))
                return std::nullopt;
            // The value is copied into the returned optional, so it outlives the local `state` it
            // was found in.
            return plugin->second.find("excluded-projects")->second;
        });
        manager_ = std::make_unique<PluginManager>(std::move(options));
        // One folder under two names: the exclusion test stores "linked" and sends events for
        // "real", which match only if the symlink is resolved.
        fs::create_directories(project_.path() / "real");
        fs::create_directory_symlink(project_.path() / "real", project_.path() / "linked");
    }

    // Installed with the user's approval from a folder of its own.
    void install(const std::string& id, const std::string& permissions) {
        // The folder is named after the id, and copy_file below throws if its target exists, so an
        // id can be installed once per test.
        const fs::path folder = sources_.path() / id;
        fs::create_directories(folder / "bin");
        // `permissions` goes unescaped between the brackets of a TOML array, so callers bring
        // their own quotes: "\"observe-usage\"" for one entry, an empty string for none. The
        // temporary stream closes at the end of this statement, which puts the manifest on disk
        // before the install reads it.
        std::ofstream(folder / "plugin.toml")
            << "id = \"" << id << "\"\nname = \"Plugin " << id
            << "\"\nversion = \"1.0.0\"\nvaldrune-api = \"0.1\"\ntarnwick-api = \"0.1\"\n"
            << "wasm = \"bin/plugin.wasm\"\npermissions = [" << permissions << "]\n";
        fs::copy_file(components() / "observer.wasm", folder / "bin/plugin.wasm");
        auto installed = install_plugin_from_path(*manager_, folder);
        ASSERT_TRUE(installed) << installed.error().message;
        ASSERT_EQ((*installed)["status"], "active") << installed->dump();
    }

    // Publishes the events as coming from window "main", then flushes the queues with a limit of
    // 60 seconds, so that a seen() right after it reads what was delivered.
    void emit(const std::optional<fs::path>& project, const std::string& events) {
        observe_usage_events(*host_->hub(), "main", project, nlohmann::json::parse(events));
        host_->hub()->usage().flush_usage_queues(60s);
    }

    // Asks the plugin itself through its "seen" command, which answers with JSON text. A failed or
    // empty answer becomes a null value, whose size() is 0, so the callers' size checks fail
    // cleanly. EXPECT is used because ASSERT cannot return from a function with a result.
    nlohmann::json seen(const std::string& id) {
        auto answer = run_plugin_command(manager_->runtime(), id, "seen", std::nullopt);
        EXPECT_TRUE(answer) << answer.error().message;
        return answer && *answer ? nlohmann::json::parse(**answer) : nlohmann::json();
    }

    // Gives the bare status name, such as "active", or "failed: " followed by the failure text
    // when there is one.
    std::string status(const std::string& id) {
        const auto [status, failure] = get_plugin(*manager_, id).value()->current_state();
        return std::string(status_name(status)) + (failure ? ": " + *failure : "");
    }

    // Takes the whole list and returns just the listening notices. Other events recorded until
    // then are discarded too, so a test that needs them must call all_events() first.
    std::vector<std::string> listening_events() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& event : std::exchange(events_, {}))
            if (event.find("usageListening") != std::string::npos) out.push_back(event);
        return out;
    }

    std::vector<std::string> all_events() {
        std::lock_guard lock(mutex_);
        return std::exchange(events_, {});
    }

    testing::TempDir plugins_, sources_, project_;
    // Members are destroyed in reverse order, so the manager and this reference to the host go
    // before the mutex and the lists. The sink and log callbacks use those through `this`, so keep
    // them declared ahead of host_ and manager_.
    std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<std::string> logged_;
    std::shared_ptr<PluginHost> host_;
    std::unique_ptr<PluginManager> manager_;
};

const std::string kListening = R"(* {"type":"usageListening","listening":true})";
const std::string kNotListening = R"(* {"type":"usageListening","listening":false})";

TEST_F(ObservePluginsSuite, AnObserverThatBreaksIsDisabledAloneAndTheOthersKeepReceiving) {
    install("plain", "");
    EXPECT_FALSE(host_->hub()->usage().listening());
    install("watcher", "\"observe-usage\"");
    install("trapper", "\"observe-usage\"");
    // Two observers were installed but one notice was sent: the second install changes nothing
    // about whether anybody listens. The call also clears the list before the failure notice is
    // looked for.
    EXPECT_EQ(listening_events(), std::vector<std::string>{kListening});

    emit(project_.path() / "real", R"([{"kind":"toolwindow.shown","id":"git"}])");
    const auto first = seen("watcher");
    ASSERT_EQ(first.size(), 1u) << first.dump();
    EXPECT_EQ(first[0]["kind"], "toolwindow.shown");
    EXPECT_EQ(first[0]["window"], 1);
    // The plugin receives a key derived from the salt and the path, not the path itself.
    EXPECT_EQ(first[0]["project"], project_key(host_->hub()->usage().salt(), project_.path() / "real"));
    EXPECT_EQ(first[0]["fields"], nlohmann::json::parse(R"([["id","git"]])"));

    // The trapped call took the plugin down with its failure text, told to every window.
    for (int i = 0; i < 6000 &&
                    (!status("trapper").starts_with("failed") || host_->hub()->usage().subscribed("trapper"));
         ++i)
        std::this_thread::sleep_for(10ms);
    // The wait above ends after at most 6000 steps of 10 ms, about 60 seconds. It watches both the
    // status and the subscription, because the checks below need both changes to have happened.
    const auto failed = status("trapper");
    ASSERT_TRUE(failed.starts_with("failed: ")) << failed;
    EXPECT_NE(failed.find("the observer broke"), std::string::npos) << failed;
    // Cuts off "failed: ", which is 8 characters, leaving the text that the notification must
    // carry as its body.
    const std::string text = failed.substr(8);
    const auto told = all_events();
    // ordered_json keeps the keys in the order written here. The comparison is on dumped text, and
    // plain json would sort "body" ahead of "type" and not match.
    const auto notice = nlohmann::ordered_json{{"type", "notification"},
                                               {"pluginId", "trapper"},
                                               {"level", "error"},
                                               {"title", "Plugin \u201CPlugin trapper\u201D was disabled"},
                                               {"body", text}};
    EXPECT_NE(std::find(told.begin(), told.end(), "* " + notice.dump()), told.end());
    EXPECT_FALSE(host_->hub()->usage().subscribed("trapper"));
    EXPECT_FALSE(host_->hub()->usage().subscribed("plain"));

    emit(std::nullopt, R"([{"kind":"action.invoked","id":"editor.find","via":"keymap"}])");
    // The plugin's list accumulates, so the earlier event is still at index 0. The sequence number
    // rises by exactly one, so the other observer's failure leaves no gap in it.
    const auto second = seen("watcher");
    ASSERT_EQ(second.size(), 2u) << second.dump();
    EXPECT_EQ(second[1]["kind"], "action.invoked");
    EXPECT_TRUE(second[1]["project"].is_null());
    EXPECT_EQ(second[1]["seq"].get<int>(), second[0]["seq"].get<int>() + 1);
}

TEST_F(ObservePluginsSuite, ExcludedProjectsHoldAcrossDisablingAndNoEventNamesAPath) {
    install("watcher", "\"observe-usage\"");
    ASSERT_TRUE(set_plugin_setting(*manager_, "watcher", "excluded-projects",
                                   nlohmann::json::array({(project_.path() / "linked").string()})));
    const std::string events = R"([{"kind":"settings.opened","page":"editor"}])";
    emit(project_.path() / "real", events);
    // "other" is not created on disk, yet its event still arrives with a key.
    emit(project_.path() / "other", events);
    auto got = seen("watcher");
    ASSERT_EQ(got.size(), 1u) << got.dump();
    EXPECT_EQ(got[0]["project"], project_key(host_->hub()->usage().salt(), project_.path() / "other"));
    // Searches the whole answer, not just the project field, for the temporary root and for both
    // folder names.
    for (const std::string& part : {project_.path().string(), std::string("real"), std::string("other")})
        EXPECT_EQ(got.dump().find(part), std::string::npos) << got.dump();

    // Disabled: nobody listens; enabled again, it starts with its stored exclusions.
    listening_events();
    ASSERT_TRUE(set_plugin_enabled(*manager_, "watcher", false));
    EXPECT_FALSE(host_->hub()->usage().listening());
    ASSERT_TRUE(set_plugin_enabled(*manager_, "watcher", true));
    EXPECT_EQ(listening_events(), (std::vector<std::string>{kNotListening, kListening}));
    emit(project_.path() / "real", events);
    emit(std::nullopt, events);
    got = seen("watcher");
    // The list starts empty again after enabling: the event for "other" is gone, "real" is still
    // excluded without the setting being stored again, and the event without a project is the one
    // entry.
    ASSERT_EQ(got.size(), 1u) << got.dump();
    EXPECT_TRUE(got[0]["project"].is_null());

    // A list holding an empty string is refused, although it is an array of strings.
    auto refused = set_plugin_setting(*manager_, "watcher", "excluded-projects", nlohmann::json::array({""}));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("excluded-projects takes a list of project roots"),
              std::string::npos);
}

TEST_F(ObservePluginsSuite, AnAskerHearsItsAnswerThroughItsOwnQueueWithoutListeningToUsage) {
    install("asker", "\"ask-user\"");
    // Being subscribed and being listened to are separate: "ask-user" gives the plugin a queue,
    // while listening() stays false and no notice goes to the page.
    auto& usage = host_->hub()->usage();
    EXPECT_TRUE(usage.subscribed("asker"));
    EXPECT_FALSE(usage.listening());
    EXPECT_TRUE(listening_events().empty());
    // The page sends nothing while nobody listens, and an event that came anyway is not handed over.
    usage.publish_usage_event(ToolwindowShown{"git"}, 0, std::nullopt);

    ASSERT_TRUE(host_->hub()->questions().plugin_question_register("asker", "pick", 3));
    ASSERT_TRUE(deliver_question_event(*host_->hub(), "asker", "pick", 2) == QuestionDelivery::handled);
    // The answer travels through the plugin's queue and this test does not use emit(), so it has
    // to flush before reading.
    usage.flush_usage_queues(60s);
    const auto got = seen("asker");
    // A single entry shows that the toolwindow event published above was not handed over. The
    // option passed as the number 2 arrives as the string "2".
    ASSERT_EQ(got.size(), 1u) << got.dump();
    EXPECT_EQ(got[0]["kind"], "question.answered");
    EXPECT_EQ(got[0]["fields"], nlohmann::json::parse(R"([["question","pick"],["option","2"]])"));
}

TEST_F(ObservePluginsSuite, TheHostsShutdownEndsTheObserversThenDeactivatesEveryPluginInIdOrder) {
    // "loud-b" goes in before "loud-a", so that id order and install order differ and the final
    // check can tell them apart.
    install("loud-b", "\"observe-usage\"");
    install("loud-a", "\"ask-user\"");
    install("quiet", "\"observe-usage\"");
    ASSERT_TRUE(host_->hub()->usage().listening());
    {
        // Drops the lines logged during the installs, leaving those written by the shutdown.
        std::lock_guard lock(mutex_);
        logged_.clear();
    }
    shutdown_plugin_host(*manager_, host_->hub().get());
    EXPECT_FALSE(host_->hub()->usage().listening());
    for (const std::string id : {"loud-a", "loud-b", "quiet"}) {
        EXPECT_FALSE(host_->hub()->usage().subscribed(id));
        // `instance` is read under the entry's own instance_mutex; an empty one means the plugin's
        // instance has been released.
        std::lock_guard lock(get_plugin(*manager_, id).value()->instance_mutex);
        EXPECT_FALSE(get_plugin(*manager_, id).value()->instance) << id;
    }
    std::vector<std::string> failed;
    {
        std::lock_guard lock(mutex_);
        // The failure lines serve as the trace of the order. Each is cut at its first colon,
        // leaving for example "plugin loud-a".
        for (const auto& line : logged_)
            if (line.find("deactivate failed") != std::string::npos)
                failed.push_back(line.substr(0, line.find(':')));
    }
    EXPECT_EQ(failed, (std::vector<std::string>{"plugin loud-a", "plugin loud-b"}));
    // A command after the shutdown is answered with an error and does not start the plugin again.
    auto after = run_plugin_command(manager_->runtime(), "quiet", "seen", std::nullopt);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().kind, PluginErrorKind::plugin_unavailable);
}

}  // namespace
}  // namespace tarnwick::plugins
