// Run viewers as plugins: a JavaScript viewer built here by jco against the shipped `drovik-viewer`
// world, run in the plugin host process and linked as the assembly links it. Viewers follow the
// stand-in engine's runs; one that traps in on-run-changed is disabled and unsubscribed while the
// other keeps receiving; a shown view is told once until it is hidden; the runs and view functions
// answer through the component, under their permissions.
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/run_viewers.h"
#include "plugins/manager.h"
#include "plugins/plugin_commands.h"
#include "plugins/runviewer/run_viewer.h"
#include "plugins/runviewer/view_commands.h"
#include "plugins/runviewer/viewer_plugins.h"
#include "plugins_host/seen.h"
#include "plugins_runviewer/run_folders.h"
#include "support/kept_reply.h"
#include "wasm/component_suite.h"
#include "wasm/fixture_components.h"

namespace tarnwick::plugins::runviewer::plugin_tests {

using nlohmann::json;
using testing_files::start_stand_in;
using testing_files::wait_until;
using wasm::fixtures::kHostProgram;
using wasm::fixtures::kSources;
using wasm::fixtures::kWit;

class ViewerPlugins : public wasm::fixtures::ComponentSuite<ViewerPlugins> {
protected:
    // Building the component is done once for the suite. The tests share the resulting viewer.wasm
    // and copy it into each plugin folder they make.
    static void SetUpTestSuite() {
        const auto& d = components();
        const auto wit =
            wasm::fixtures::staged_wit(kWit / "tarnwick-drovik", {kWit / "valdrune-plugin"}, d / "wit");
        wasm::fixtures::make_js_component(kHostProgram,
                                          kSources / "tests/plugins_runviewer/fixtures/viewer.js", wit,
                                          "drovik-viewer", d / "viewer.wasm");
    }

    void SetUp() override {
        ComponentSuite::SetUp();
        // The host comes first because the options below capture it: every plugin entry asks it
        // for its host functions.
        host_ =
            std::make_shared<PluginHost>(PluginHostSources{.events = seen_.sink(), .log = seen_.logger()});
        PluginRuntimeOptions options{
            .plugins_folder = plugins_.path(),
            .component_cache = cache_.path(),
            .engine = engine_,
            .limits = {},
            .ui = seen_.sink(),
            .log = seen_.logger(),
            .host_functions =
                [host = host_](const std::shared_ptr<PluginEntry>& entry) {
                    return host->functions_for(entry);
                },
        };
        // Has to run before the options are moved into the manager, which builds its runtime from
        // them. The same hub_ is used by views_ and by the tests, so they see the subscriptions
        // the runtime makes.
        app::link_run_viewers(options, {.hub = hub_, .host = host_});
        manager_ = std::make_shared<PluginManager>(std::move(options));
        // A plain pointer into the manager, valid as long as manager_ holds it.
        runtime_ = &manager_->runtime();
        ASSERT_TRUE(plugins_state_.set_manager(manager_, host_));
    }
    // Walks over all plugins, including ones that failed or were already removed by the test, so
    // removing a viewer the hub no longer knows must do no harm.
    void TearDown() override {
        // The hub delivers into the runtime: it ends first.
        for (const auto& entry : runtime_->plugins()) hub_->remove_run_viewer_plugin(entry->id);
    }

    // Goes the way of an installed plugin: manifest and component on disk, then load, then
    // activation. The permissions text is pasted into a TOML list and must bring its own quotes,
    // as in "\"drovik-read\"". Without tool_window the manifest declares no view to show.
    std::shared_ptr<PluginEntry> activated(const std::string& id, const std::string& permissions,
                                           bool tool_window = true) {
        const fs::path folder = plugins_.path() / id;
        fs::create_directories(folder / "bin");
        // The stream is a temporary, so the manifest is flushed and closed at the end of this
        // statement, before the folder is loaded.
        std::ofstream(folder / "plugin.toml")
            << "id = \"" << id << "\"\nname = \"Viewer " << id
            << "\"\nversion = \"1.0.0\"\nvaldrune-api = \"0.1\"\ntarnwick-api = \"0.1\"\n"
            << "tarnwick-world = \"drovik-viewer\"\nwasm = \"bin/plugin.wasm\"\npermissions = ["
            << permissions << "]\n"
            << (tool_window
                    ? "[[contributes.tool-windows]]\nid = \"runs\"\ntitle = \"Runs\"\nicon = \"runs\"\n"
                      "anchor = \"bottom\"\n"
                    : "");
        fs::copy_file(components() / "viewer.wasm", folder / "bin/plugin.wasm");
        auto entry = runtime_->add_loaded_plugin(folder, load_plugin_folder(folder));
        activate_plugin(*runtime_, entry, {});
        // Checked with EXPECT because an ASSERT cannot be used in a function that returns a value.
        // The entry is handed back even when activation failed.
        const auto [status, failure] = entry->current_state();
        EXPECT_EQ(status, PluginStatus::active) << failure.value_or("");
        return entry;
    }

    // What the viewer was told since the last look, or its error.
    json seen(const std::string& id) {
        // Each look empties what the viewer has gathered, so two looks never show the same notice.
        // A failed command comes back as a JSON string, which callers can tell from the usual
        // array.
        auto ran = run_plugin_command(*runtime_, id, "seen", std::nullopt);
        if (!ran) return "failed: " + ran.error().message;
        return json::parse(ran->value_or("null"));
    }
    // The viewer's host call and its answer ({"ok": …} or {"err": …}), or how the call failed.
    json call(const std::string& id, const json& request) {
        auto ran = run_plugin_command(*runtime_, id, "call", request.dump());
        if (!ran) return "failed: " + ran.error().message;
        return json::parse(ran->value_or("null"));
    }
    // Everything the viewer was told, gathered until `done` holds of it.
    json told_until(const std::string& id, const std::function<bool(const json&)>& done) {
        // Collects across polls because every look drains the viewer. An error text is skipped and
        // polling goes on. The result is returned after a timeout too, so callers must test their
        // condition again.
        json all = json::array();
        wait_until([&] {
            auto more = seen(id);
            if (more.is_array())
                for (auto& item : more) all.push_back(item);
            return done(all);
        });
        return all;
    }

    testing::TempDir plugins_, work_;
    host_support::Seen seen_;
    std::shared_ptr<PluginHost> host_;
    std::shared_ptr<RunHub> hub_ = RunHub::create();
    std::shared_ptr<PluginManager> manager_;
    PluginRuntime* runtime_ = nullptr;
    Plugins plugins_state_;
    app::Runtime app_runtime_{{.workers = 1, .blocking = 2}};
    // Built from the three members above it. Members are initialised in the order they are
    // declared, so this one has to stay below them.
    Context views_{plugins_state_, app_runtime_, hub_};

    // The page's notice through its command from `window`: its {viewId}, or the error's JSON.
    std::string page(void (*entry)(app::CommandCall, Context&), const std::string& name,
                     const std::string& window, json args) {
        // The command may answer from another thread. The reply is shared with it, and wait()
        // blocks until the answer is there; the text is returned for success and error alike.
        auto reply = std::make_shared<tarnwick::testing::KeptReply>();
        entry(app::CommandCall(app::Invocation{name, window, std::move(args), reply}), views_);
        return reply->wait().json_text;
    }
    // plugin_view_hidden is among the plugin commands; the assembly binds it to the hub.
    std::string hidden(const std::string& view_id) {
        // The commands know nothing of run viewers; this callback carries a hidden view on to the
        // hub. Without it the hub would still take the view for shown and would not tell the
        // viewer the next time.
        CommandsContext commands{plugins_state_, app_runtime_, {}, [hub = hub_](const std::string& id) {
                                     hub->notify_view_hidden(id);
                                 }};
        auto reply = std::make_shared<tarnwick::testing::KeptReply>();
        plugins::plugin_view_hidden(
            app::CommandCall(app::Invocation{"plugin_view_hidden", "main", {{"viewId", view_id}}, reply}),
            commands);
        return reply->wait().json_text;
    }
    std::string show(const std::string& window, const std::string& tool_window = "runs") {
        return page(&plugin_view_shown, "plugin_view_shown", window,
                    {{"pluginId", "viewer"}, {"toolWindow", tool_window}});
    }
    std::shared_ptr<runs::RunRegistry> registry_ =
        std::make_shared<runs::RunRegistry>(runs::RegistryOptions{.keep_awake = [](bool) {}});
    // Not attached in SetUp: a test decides when the application's runs become available, and one
    // of them checks the answer given before that.
    RunsSource source_ = testing_files::projects_source(registry_, {{"p", {{"t", "Thread T"}}}});
};

// A told item is an array with its kind first, such as ["changed", [{"tag": "born", "val": 1}]].
// The value is either the ordinal itself or an array that starts with it, so both shapes are
// compared. Other items, such as shown notices, are passed over.
bool holds_change(const json& told, const std::string& tag, std::uint64_t ordinal) {
    for (const auto& item : told)
        if (item[0] == "changed")
            for (const auto& change : item[1]) {
                const auto& val = change["val"];
                if (change["tag"] == tag && (val.is_array() ? val[0] : val) == ordinal) return true;
            }
    return false;
}

TEST_F(ViewerPlugins, AViewerTrappingInOnRunChangedIsDisabledAndUnsubscribedWhileTheOtherKeepsReceiving) {
    activated("steady", "\"drovik-read\"", false);
    // Both plugins run the same component with the same permission; only the id and the name made
    // from it differ. What happens to one and not to the other is therefore due to that plugin's
    // own behaviour.
    const auto trapping = activated("trap-viewer", "\"drovik-read\"", false);
    ASSERT_TRUE(hub_->attach_runs_source(source_));
    // Attaching is enough to start the watcher, because activation has already subscribed both
    // viewers.
    ASSERT_TRUE(hub_->watcher_running());

    const auto run = start_stand_in(*registry_, work_.path() / "wt", "t");
    ASSERT_TRUE(run.started());
    const auto born =
        told_until("steady", [&](const json& told) { return holds_change(told, "born", run.ordinal); });
    ASSERT_TRUE(holds_change(born, "born", run.ordinal)) << born.dump();

    ASSERT_TRUE(wait_until([&] { return trapping->current_status() == PluginStatus::failed; }));
    const auto failure = trapping->current_state().failure;
    // The trap's text, then the viewer's last output lines.
    EXPECT_NE(failure.value_or("").find("Error: the viewer broke"), std::string::npos)
        << failure.value_or("");
    EXPECT_TRUE(wait_until([&] {
        const auto events = seen_.take_events();
        return std::ranges::any_of(events, [](const std::string& e) {
            return e.find("Plugin \\u201cViewer trap-viewer\\u201d was disabled") != std::string::npos ||
                   e.find("Plugin \u201CViewer trap-viewer\u201D was disabled") != std::string::npos;
        });
    }));

    // The steady viewer goes on: the run's growth and end reach it, and the watcher still runs.
    run.say("append 3");
    run.say("end 0");
    // Gathering stops at finished, and the run's growth is delivered before that, so the same
    // result can be searched for both.
    const auto later =
        told_until("steady", [&](const json& told) { return holds_change(told, "finished", run.ordinal); });
    EXPECT_TRUE(holds_change(later, "grew", run.ordinal)) << later.dump();
    ASSERT_TRUE(holds_change(later, "finished", run.ordinal)) << later.dump();
    EXPECT_TRUE(hub_->watcher_running());
    EXPECT_EQ(trapping->instance, nullptr);

    // The last viewer gone, the watcher stops.
    hub_->remove_run_viewer_plugin("steady");
    EXPECT_FALSE(hub_->watcher_running());
}

TEST_F(ViewerPlugins, AShownViewIsToldOnceUntilHiddenAndItsViewerReadsItsRunsAndSetsItsView) {
    activated("viewer", "\"drovik-read\", \"tool-window\"");
    // Before the application attached its runs, the functions answer so and the plugin goes on.
    ASSERT_EQ(show("main"), R"({"viewId":"main:viewer:runs"})");
    EXPECT_EQ(call("viewer", {{"fn", "list"}, {"args", {"main:viewer:runs"}}}),
              json({{"err", "the runs of the application are not available"}}));
    ASSERT_TRUE(hub_->attach_runs_source(source_));

    const auto run = start_stand_in(*registry_, work_.path() / "wt", "t");
    ASSERT_TRUE(run.started());
    run.say("append 2");
    // The view was already shown before the runs were attached, so this answers with the same id
    // but tells the viewer nothing. Three calls to show thus lead to two notices, one for each
    // window.
    ASSERT_EQ(show("main"), R"({"viewId":"main:viewer:runs"})");
    ASSERT_EQ(show("bare"), R"({"viewId":"bare:viewer:runs"})");
    const auto shown = told_until("viewer", [](const json& told) {
        return std::ranges::count_if(told, [](const json& item) { return item[0] == "shown"; }) >= 2;
    });
    const auto shown_views = [](const json& told) {
        std::vector<std::string> views;
        for (const auto& item : told)
            if (item[0] == "shown") views.push_back(item[1]);
        return views;
    };
    EXPECT_EQ(shown_views(shown), (std::vector<std::string>{"main:viewer:runs", "bare:viewer:runs"}));

    const json listed = call("viewer", {{"fn", "list"}, {"args", {"main:viewer:runs"}}});
    EXPECT_EQ(listed, json({{"ok",
                             {{{"ordinal", run.ordinal},
                               {"thread", "Thread T"},
                               {"task", nullptr},
                               {"live", true},
                               {"outcome", nullptr},
                               {"startedAt", "2026-01-01T00:00:00Z"}}}}}));
    // The window bare has no project, so its list is empty, though the run is live and visible
    // from main.
    EXPECT_EQ(call("viewer", {{"fn", "list"}, {"args", {"bare:viewer:runs"}}}),
              json({{"ok", json::array()}}));
    // A u64 is a BigInt in a jco component, and JSON has no form for that. The number travels as
    // decimal text under $u64 instead.
    const json ordinal = {{"$u64", std::to_string(run.ordinal)}};
    EXPECT_EQ(
        call("viewer", {{"fn", "files"}, {"args", {ordinal}}}),
        json({{"ok", {{{"name", "out.log"}, {"size", 6 + 2 * 7}}, {{"name", "state.json"}, {"size", 47}}}}}));
    // Reading starts after the first 6 bytes. Of the 20 in the log 14 remain, far below the limit
    // asked for, and total still gives the full size. The viewer reports the length of the bytes,
    // not their content.
    EXPECT_EQ(call("viewer", {{"fn", "read"}, {"args", {ordinal, "out.log", {{"$u64", "6"}}, 4000000}}}),
              json({{"ok", {{"bytes", {{"bytes", 14}}}, {"total", 20}}}}));
    EXPECT_EQ(
        call("viewer", {{"fn", "read"}, {"args", {ordinal, "../out.log", {{"$u64", "0"}}, 10}}}),
        json({{"err", "the dossier of run " + std::to_string(run.ordinal) + " has no file ../out.log"}}));
    const json dossier = call("viewer", {{"fn", "dossier"}, {"args", {ordinal}}});
    ASSERT_TRUE(dossier.contains("ok")) << dossier.dump();
    EXPECT_EQ(json::parse(dossier["ok"].get<std::string>())["hasDossier"], true);

    // A view reaches its window as data; one too large is refused there too.
    seen_.take_events();
    EXPECT_EQ(
        call("viewer",
             {{"fn", "set"}, {"args", {"main:viewer:runs", R"([{"kind":"heading","text":"<b>runs</b>"}])"}}}),
        json({{"ok", nullptr}}));
    // The text is one byte under the limit and the two quotes add two: 2097151 + 2 = 2097153, a
    // single byte too many for 2097152.
    const std::string too_large = "\"" + std::string(kPluginViewMaxBytes - 1, 'a') + "\"";
    EXPECT_EQ(call("viewer", {{"fn", "set"}, {"args", {"main:viewer:runs", too_large}}}),
              json({{"err", "the view is 2097153 bytes (max 2097152)"}}));
    // This id was never shown, so there is no window to tell. The refusal goes to the viewer alone
    // and adds no third event to the list below.
    EXPECT_EQ(call("viewer", {{"fn", "set"}, {"args", {"other:viewer:runs", "{}"}}}),
              json({{"err", "there is no shown view other:viewer:runs"}}));
    EXPECT_EQ(
        seen_.take_events(),
        (std::vector<std::string>{
            R"(main {"type":"pluginView","viewId":"main:viewer:runs","nodes":[{"kind":"heading","text":"<b>runs</b>"}]})",
            R"x(main {"type":"pluginViewRejected","viewId":"main:viewer:runs","reason":"the view is 2097153 bytes (max 2097152)"})x"}));

    // Hidden, then shown again: told again. A tool window it does not declare is refused.
    ASSERT_EQ(hidden("main:viewer:runs"), "null");
    ASSERT_EQ(show("main"), R"({"viewId":"main:viewer:runs"})");
    // The notices gathered earlier were drained by told_until, so a shown found now can only come
    // from showing the view again after it was hidden.
    const auto again = told_until("viewer", [](const json& told) {
        return std::ranges::any_of(told, [](const json& item) { return item[0] == "shown"; });
    });
    EXPECT_EQ(shown_views(again), std::vector<std::string>{"main:viewer:runs"});
    const auto unknown = json::parse(show("main", "logs"));
    EXPECT_EQ(unknown["kind"], "pluginNotFound") << unknown.dump();
    EXPECT_NE(unknown.dump().find("plugin viewer has no active tool window logs"), std::string::npos)
        << unknown.dump();
    run.say("end 0");
}

TEST_F(ViewerPlugins, AViewerWithoutTheToolWindowPermissionIsDisabledWhenItSetsAView) {
    const auto reader = activated("reader", "\"drovik-read\"", false);
    const std::string refusal = "permission denied: add \"tool-window\" to `permissions` in plugin.toml";
    // The call fails as a whole, so the answer is a string and not an {"err": …} object. That is
    // the difference from a view that is too large: there the viewer gets an error and goes on,
    // here the plugin ends up failed with the same refusal as its reason.
    const json failed = call("reader", {{"fn", "set"}, {"args", {"main:reader:runs", "{}"}}});
    ASSERT_TRUE(failed.is_string()) << failed.dump();
    EXPECT_NE(failed.get<std::string>().find(refusal), std::string::npos) << failed.dump();
    const auto [status, failure] = reader->current_state();
    EXPECT_EQ(status, PluginStatus::failed);
    EXPECT_NE(failure.value_or("").find(refusal), std::string::npos) << failure.value_or("");
}

}  // namespace tarnwick::plugins::runviewer::plugin_tests
