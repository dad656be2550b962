// A plugin with code under the manager, in the real host process: a component copied into the
// plugins folder by hand is listed as waiting for approval and never started; the user's approval
// starts it; a component swapped under the approved id waits again. The component is built here
// from tests/plugins_runtime/fixtures/plugin.js by jco; it prints "activated <id>" when it starts.
#include <fstream>

#include <gtest/gtest.h>

#include "plugins/manager.h"
#include "wasm/component_suite.h"
#include "wasm/fixture_components.h"

namespace tarnwick::plugins {
namespace {

using wasm::fixtures::kHostProgram;
using wasm::fixtures::kSources;
using wasm::fixtures::kWit;

// Puts plugin folders with real components under a manager and follows their status as they are
// loaded, approved, changed, disabled and enabled. The components are built once for the suite,
// while the manager and its plugins folder are new for each test. Tests write files first and then
// call the manager, which acts on what it finds on disk. They check both the reported status and
// whether an instance exists, since the two are read from different places.
class ApprovedCodeSuite : public wasm::fixtures::ComponentSuite<ApprovedCodeSuite> {
protected:
    // Both components end up in the shared folder: copy_in() takes good.wasm from it, the settings
    // test observer.wasm.
    static void SetUpTestSuite() {
        const auto& d = components();
        wasm::fixtures::build_printing_plugin(d);
        const auto observer_wit = wasm::fixtures::staged_wit(kWit / "tarnwick-observe",
                                                             {kWit / "valdrune-plugin"}, d / "observer-wit");
        wasm::fixtures::run_tool({(kHostProgram / "node_modules/.bin/jco").string(), "componentize",
                                  (kSources / "tests/plugins_manager/fixtures/observer.js").string(), "--wit",
                                  observer_wit.string(), "-n", "observer", "--backend", "qjs",
                                  "--backend-qjs-disable-async", "-o", (d / "observer.wasm").string()},
                                 d);
    }

    void SetUp() override {
        ComponentSuite::SetUp();
        manager_ = std::make_unique<PluginManager>(PluginRuntimeOptions{.plugins_folder = plugins_.path(),
                                                                        .component_cache = cache_.path(),
                                                                        .engine = engine_,
                                                                        .log = [](std::string_view) {}});
    }

    // Only writes files and tells the manager nothing, as a copy by hand would; the plugin becomes
    // known when the manager next loads.
    void copy_in(const std::string& id) {
        const fs::path folder = plugins_.path() / id;
        fs::create_directories(folder / "bin");
        std::ofstream(folder / "plugin.toml")
            << "id = \"" << id << "\"\nname = \"" << id
            << "\"\nversion = \"1.0.0\"\nvaldrune-api = \"0.1\"\nwasm = \"bin/plugin.wasm\"\n"
            << "[[contributes.commands]]\nid = \"hello\"\ntitle = \"Hello\"\n";
        // Overwriting lets a second call for the same id replace the component instead of
        // throwing.
        fs::copy_file(components() / "good.wasm", folder / "bin/plugin.wasm",
                      fs::copy_options::overwrite_existing);
    }

    // The id must already be known to the manager, because value() throws on an error.
    std::string status(const std::string& id) {
        return plugin_info(*manager_, *get_plugin(*manager_, id).value())["status"].get<std::string>();
    }
    // Looks at the instance itself under its mutex, so a status that says stopped cannot hide code
    // that still runs.
    bool running(const std::string& id) {
        auto entry = get_plugin(*manager_, id).value();
        std::lock_guard lock(entry->instance_mutex);
        return entry->instance != nullptr;
    }

    testing::TempDir plugins_;
    std::unique_ptr<PluginManager> manager_;
};

TEST_F(ApprovedCodeSuite, CodeRunsOnlyOnceApproved) {
    copy_in("byhand");
    load_plugins_at_start(*manager_);
    EXPECT_EQ(status("byhand"), "needsApproval");
    EXPECT_FALSE(running("byhand"));
    // "hello" is declared in the manifest, so the refusal is about the plugin's state and not
    // about an unknown command.
    auto refused = run_plugin_command(manager_->runtime(), "byhand", "hello", std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, PluginErrorKind::plugin_unavailable);

    // The path is the folder the plugin already lies in; installing from there counts as the
    // user's approval and starts it in the same call.
    auto approved = install_plugin_from_path(*manager_, plugins_.path() / "byhand");
    ASSERT_TRUE(approved) << approved.error().message;
    EXPECT_EQ((*approved)["status"], "active");
    // The manifest gives no category, hence the null.
    EXPECT_EQ((*approved)["commands"].dump(), R"([{"id":"hello","title":"Hello","category":null}])");
    EXPECT_EQ(run_plugin_command(manager_->runtime(), "byhand", "hello", "you").value(), "hello you");

    // Another component under the approved id: stopped, and waiting again.
    std::ofstream(plugins_.path() / "byhand/bin/plugin.wasm", std::ios::app) << " ";
    // The appended space changes the component's bytes but neither the id nor the manifest. The
    // reload still succeeds as a call, so the lost approval shows only in the returned status.
    auto reloaded = reload_plugin(*manager_, "byhand");
    ASSERT_TRUE(reloaded);
    EXPECT_EQ((*reloaded)["status"], "needsApproval");
    EXPECT_FALSE(running("byhand"));

    // Disabled and enabled again: still the same component, still not approved.
    ASSERT_TRUE(set_plugin_enabled(*manager_, "byhand", false));
    // Success here means the switch was stored, not that the plugin started.
    ASSERT_TRUE(set_plugin_enabled(*manager_, "byhand", true));
    EXPECT_EQ(status("byhand"), "needsApproval");
}

TEST_F(ApprovedCodeSuite, SettingChangesCallThePluginUnderItsLimits) {
    const fs::path folder = plugins_.path() / "tuner";
    fs::create_directories(folder / "bin");
    std::ofstream(folder / "plugin.toml")
        << "id = \"tuner\"\nname = \"Tuner\"\nversion = \"1.0.0\"\nvaldrune-api = \"0.1\"\n"
        << "tarnwick-api = \"0.1\"\nwasm = \"bin/plugin.wasm\"\n"
        << "[[contributes.settings]]\nkey = \"calm\"\ntype = \"toggle\"\ntitle = \"Calm\"\n"
        << "[[contributes.settings]]\nkey = \"spin\"\ntype = \"toggle\"\ntitle = \"Spin\"\n";
    fs::copy_file(components() / "observer.wasm", folder / "bin/plugin.wasm");
    // Installed without a load before it, so approval and start come in one step.
    auto installed = install_plugin_from_path(*manager_, folder);
    ASSERT_TRUE(installed) << installed.error().message;
    ASSERT_EQ((*installed)["status"], "active") << (*installed)["error"];

    // The handler returns for "calm", which shows that the failure below comes from "spin" and not
    // from setting changes in general.
    EXPECT_TRUE(set_plugin_setting(*manager_, "tuner", "calm", true));
    EXPECT_EQ(status("tuner"), "active");
    // A change the plugin never returns from is cut at the call's deadline; the value stays stored.
    auto spun = set_plugin_setting(*manager_, "tuner", "spin", true);
    ASSERT_FALSE(spun);
    EXPECT_EQ(spun.error().kind, PluginErrorKind::plugin_failed);
    // No limits are passed to the manager, so the 5 seconds are the default and this test takes at
    // least that long.
    EXPECT_EQ(spun.error().message, "plugin tuner timed out after 5s");
    EXPECT_EQ(status("tuner"), "failed");
    EXPECT_FALSE(running("tuner"));
    // An error from set_plugin_setting does not mean the old value was kept: the new one is in the
    // manager's state even though the plugin failed on it.
    EXPECT_EQ(manager_->state().settings.at("tuner").at("spin"), true);
}

}  // namespace
}  // namespace tarnwick::plugins
