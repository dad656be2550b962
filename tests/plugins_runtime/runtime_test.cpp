// Plugins with code activated and called under guard, in the real host process, with components
// built here from fixtures/plugin.js by jco against the shipped WIT: what activation gives, what a
// command answers, and how a plugin that traps, loops or bombs memory is disabled while the others
// keep running.
#include "plugins/runtime.h"

#include <fstream>

#include <gtest/gtest.h>

#include "wasm/component_suite.h"
#include "wasm/fixture_components.h"

namespace tarnwick::plugins {
namespace {

using wasm::fixtures::kHostProgram;
using wasm::fixtures::kSources;
using wasm::fixtures::kWit;

// Filled by the ui and log callbacks that start_runtime hands to the runtime. Both callbacks lock
// the mutex before they append, so a reader of either vector has to hold it too.
struct Seen {
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<std::string> log;
};

// The components are built once for the suite, and each test then gets a fresh runtime in SetUp.
// Tests write a plugin folder with plugin(), bring it up with activated(), and compare status(),
// run() and events() as plain strings.
class PluginRuntimeSuite : public wasm::fixtures::ComponentSuite<PluginRuntimeSuite> {
protected:
    // Builds good.wasm, refuse.wasm and loop.wasm from one script; the three differ only in the
    // FIXTURE constant. These file names are what plugin() and activated() take as their component
    // argument.
    static void SetUpTestSuite() {
        const auto& d = components();
        const fs::path fixtures = kSources / "tests/plugins_runtime/fixtures";
        const auto wit = wasm::fixtures::staged_wit(
            fixtures,
            {kWit / "valdrune-plugin", kSources / "tests/wasm/fixtures/wasi/cli.wit",
             kSources / "tests/wasm/fixtures/wasi/io.wit"},
            d / "wit");
        std::ifstream in(fixtures / "plugin.js", std::ios::binary);
        const std::string body((std::istreambuf_iterator<char>(in)), {});
        for (const char* kind : {"good", "refuse", "loop"}) {
            const fs::path script = d / (std::string(kind) + ".js");
            // The imports stay first; the fixture's choice follows them.
            const auto cut = body.find("\n// The engine has no");
            // The constant goes in just before the marker comment, and the marker itself stays in
            // the second half. plugin.js must keep that comment: without it find gives npos, and
            // substr(npos) throws out of the suite's setup.
            wasm::fixtures::write_text(
                script, body.substr(0, cut) + "\nconst FIXTURE = \"" + kind + "\";" + body.substr(cut));
            wasm::fixtures::run_tool(
                {(kHostProgram / "node_modules/.bin/jco").string(), "componentize", script.string(), "--wit",
                 wit.string(), "-n", "printing-plugin", "--backend", "qjs", "--backend-qjs-disable-async",
                 "-o", (d / (std::string(kind) + ".wasm")).string()},
                d);
        }
    }

    // Every test starts on the default limits. A test that needs others calls start_runtime again
    // before it adds plugins.
    void SetUp() override {
        ComponentSuite::SetUp();
        start_runtime({});
    }

    // A call that fills its memory to the cap must reach the trap before its deadline: on two loaded
    // cores 256 MiB can take longer than the default 5 s, and then the deadline's answer comes first.
    static wasm::PluginLimits memory_trap_limits() {
        wasm::PluginLimits limits;
        limits.call_timeout = std::chrono::seconds(120);
        return limits;
    }

    // Replaces the runtime over the same plugins folder, cache and engine. Plugins added before
    // the call belong to the old runtime, so call it before activated().
    void start_runtime(wasm::PluginLimits limits) {
        // Without this reset the new runtime would be constructed while the old one was still
        // alive on the same folders, since the assignment destroys the old one last.
        runtime_.reset();
        runtime_ = std::make_unique<PluginRuntime>(PluginRuntimeOptions{
            .plugins_folder = plugins_.path(),
            .component_cache = cache_.path(),
            .engine = engine_,
            .limits = limits,
            .ui =
                [this](const std::optional<std::string>& window, const PluginUiEventJson& event) {
                    std::lock_guard lock(seen_.mutex);
                    // An event is kept as its window, a space and its JSON, with "*" when it names
                    // no window: "* {"type":"commandsChanged"}". An event that arrives as an error
                    // is kept by its message.
                    seen_.events.push_back(window.value_or("*") + " " +
                                           (event ? event->dump() : event.error().message()));
                },
            .log =
                [this](std::string_view line) {
                    std::lock_guard lock(seen_.mutex);
                    seen_.log.emplace_back(line);
                },
        });
    }

    // A plugin folder of the plugins folder: its manifest and, when named, a built component.
    fs::path plugin(const std::string& id, const char* component, const std::string& extra = "") {
        const fs::path folder = plugins_.path() / id;
        fs::create_directories(folder);
        // The text of extra has to come before the first [[contributes.commands]], because in TOML
        // a key after a table header belongs to that table and no longer to the manifest's top
        // level. The four backslashes in the wasm line become two in the file, which TOML reads as
        // one: bin\plugin.wasm.
        std::ofstream(folder / "plugin.toml")
            << "id = \"" << id << "\"\nname = \"Plugin " << id
            << "\"\nversion = \"1.0.0\"\nvaldrune-api = \"0.1\"\n"
            << (component ? "wasm = \"bin\\\\plugin.wasm\"\n" : "") << extra
            << "[[contributes.commands]]\nid = \"hello\"\ntitle = \"Hello\"\n"
            << "[[contributes.commands]]\nid = \"chatty\"\ntitle = \"Chatty\"\n";
        if (component) {
            fs::create_directories(folder / "bin");
            fs::copy_file(components() / component, folder / "bin/plugin.wasm");
        }
        return folder;
    }

    // Takes a plugin through the whole path: folder written, manifest loaded, entry added, code
    // activated. The empty last argument passes no approval callback. The entry comes back
    // whatever the outcome, so callers look at status() to learn whether it runs.
    std::shared_ptr<PluginEntry> activated(const std::string& id, const char* component,
                                           const std::string& extra = "") {
        const auto folder = plugin(id, component, extra);
        auto entry = runtime_->add_loaded_plugin(folder, load_plugin_folder(folder));
        activate_plugin(*runtime_, entry, {});
        return entry;
    }

    // Hands over the events and leaves the list empty, so a check covers only what came since the
    // previous call. A bare call throws away events that the next check should not see.
    std::vector<std::string> events() {
        std::lock_guard lock(seen_.mutex);
        return std::exchange(seen_.events, {});
    }

    // Joins the state and its failure text, as in "failed: activation failed: M"; without a
    // failure it is the bare name, such as "active".
    static std::string status(const PluginEntry& entry) {
        const auto [status, failure] = entry.current_state();
        return std::string(status_name(status)) + (failure ? ": " + *failure : "");
    }

    std::string run(const std::string& id, const std::string& command, std::optional<std::string> arg = {}) {
        auto ran = run_plugin_command(*runtime_, id, command, arg);
        if (ran) return ran->value_or("<none>");
        return std::string(plugin_error_kind_name(ran.error().kind)) + ": " + ran.error().message;
    }

    testing::TempDir plugins_;
    Seen seen_;
    // Declared last so that it is destroyed first: its callbacks write into seen_, and its plugins
    // lie in plugins_, so both must outlive it.
    std::unique_ptr<PluginRuntime> runtime_;
};

// The text the ui callback records when a plugin is disabled. The comparison is on dumped JSON, so
// the order of the keys here matters; ordered_json keeps them as written.
std::string disabled(const std::string& id, const std::string& text) {
    return "* " + nlohmann::ordered_json{{"type", "notification"},
                                         {"pluginId", id},
                                         {"level", "error"},
                                         {"title", "Plugin \u201CPlugin " + id + "\u201D was disabled"},
                                         {"body", text}}
                      .dump();
}
const std::string kAllocationFailed = "memory allocation of 921600 bytes failed";
const std::string kCommandsChanged = "* {\"type\":\"commandsChanged\"}";

TEST_F(PluginRuntimeSuite, Activation) {
    auto good = activated("good", "good.wasm");
    EXPECT_EQ(status(*good), "active");
    {
        // The live registrations are read under their own mutex. They follow the manifest's order,
        // so "hello" is at 0 and "chatty" at 1.
        std::lock_guard lock(good->registrations_mutex);
        ASSERT_EQ(good->live.commands.size(), 2u);
        EXPECT_EQ(good->live.commands[1].id, "chatty");
    }
    // A successful activation is silent, while each failure below gives a notification followed by
    // commandsChanged.
    EXPECT_TRUE(events().empty());

    auto plain = activated("plain", nullptr);
    EXPECT_EQ(status(*plain), "static");

    auto refuse = activated("refuse", "refuse.wasm");
    EXPECT_EQ(status(*refuse), "failed: activation failed: M");
    // The list was last emptied before "plain" was activated, so this exact match also shows that
    // a static plugin sends nothing.
    EXPECT_EQ(events(),
              (std::vector<std::string>{disabled("refuse", "activation failed: M"), kCommandsChanged}));

    // This runs on the default limits, so the test waits out the full 5 s deadline here.
    auto loop = activated("loop", "loop.wasm");
    EXPECT_EQ(status(*loop), "failed: activation timed out after 5s");
    EXPECT_EQ(events(), (std::vector<std::string>{disabled("loop", "activation timed out after 5s"),
                                                  kCommandsChanged}));
    {
        // The log is not emptied between checks, so only its last line is compared.
        std::lock_guard lock(seen_.mutex);
        EXPECT_EQ(seen_.log.back(), "plugin loop: disabled after failure: activation timed out after 5s");
    }

    // A plugin the approval refuses runs nothing.
    const auto folder = plugin("unapproved", "good.wasm");
    auto unapproved = runtime_->add_loaded_plugin(folder, load_plugin_folder(folder));
    activate_plugin(*runtime_, unapproved, [](const PluginEntry&) { return false; });
    EXPECT_EQ(status(*unapproved), "disabled");
    EXPECT_TRUE(unapproved->needs_approval);
    EXPECT_FALSE(unapproved->instance);

    // The good one kept running through the others' failures.
    EXPECT_EQ(run("good", "hello", "you"), "hello you");
}

// Uses the longer deadline because "chatty" ends at the memory cap. That command comes last, since
// it disables "good", which the earlier checks need running.
TEST_F(PluginRuntimeSuite, Commands) {
    start_runtime(memory_trap_limits());
    activated("good", "good.wasm");
    activated("static", nullptr);
    auto off = activated("off", "good.wasm");
    {
        // Puts the entry into the disabled state by hand: the instance is dropped first, then the
        // status changes, with status_mutex taken inside instance_mutex.
        std::lock_guard lock(off->instance_mutex);
        off->instance.reset();
        std::lock_guard status_lock(off->status_mutex);
        off->status = PluginStatus::disabled;
    }
    auto failed = runtime_->add_loaded_plugin(plugins_.path() / "failed",
                                              load_plugin_folder(plugin("failed", "good.wasm")));
    // Marked failed and then stripped of its text, so that the command error has only the status
    // name to report: "is not running: failed", without the "x".
    mark_plugin_failed(*failed, "x");
    {
        std::lock_guard lock(failed->status_mutex);
        failed->failure.reset();
    }
    // The commands run while this array is built, in the order written; the loop below only
    // compares. The "nobody" in "hello nobody" is the command's answer when it gets no argument,
    // not the id from the first row.
    const std::pair<std::string, std::string> cases[] = {
        {run("nobody", "hello"), "pluginNotFound: no plugin nobody"},
        {run("static", "hello"), "pluginUnavailable: plugin static has no code to run commands"},
        {run("off", "hello"), "pluginUnavailable: plugin off is disabled"},
        {run("failed", "hello"), "pluginUnavailable: plugin failed is not running: failed"},
        {run("good", "hello"), "hello nobody"},
        {run("good", "refuse"), "pluginCommandFailed: not today"},
    };
    for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
    // Called directly because run() keeps only the kind and the message, while the error also
    // carries the status name.
    auto unavailable = run_plugin_command(*runtime_, "static", "hello", std::nullopt);
    EXPECT_EQ(unavailable.error().status, "static");
    // A command that reports failure leaves the plugin running.
    EXPECT_EQ(status(*runtime_->find("good")), "active");
    EXPECT_EQ(run("good", "hello", "again"), "hello again");
    events();

    // Six lines printed, then a trap at the memory cap, of which the engine inside the component
    // prints a line of its own: the last four kept lines end the text; blank and "note:" lines never
    // appear.
    auto trapped = run_plugin_command(*runtime_, "good", "chatty", std::nullopt);
    ASSERT_FALSE(trapped);
    const auto& error = trapped.error();
    EXPECT_EQ(error.kind, PluginErrorKind::plugin_failed);
    EXPECT_TRUE(error.reason.starts_with("trapped: ")) << error.reason;
    EXPECT_TRUE(error.reason.ends_with(" (memory limit 256 MiB)\nfour\nfive\nsix\n" + kAllocationFailed))
        << error.reason;
    // One reason serves everywhere: in the caller's message, the entry's failure, the
    // notification's body and the answer to every later command.
    EXPECT_EQ(error.message, "plugin good " + error.reason);
    EXPECT_EQ(status(*runtime_->find("good")), "failed: " + error.reason);
    EXPECT_EQ(events(), (std::vector<std::string>{disabled("good", error.reason), kCommandsChanged}));
    EXPECT_EQ(run("good", "hello"), "pluginUnavailable: plugin good is not running: " + error.reason);
}

// Both plugins are instances of the same good.wasm, so only the command that is run tells them
// apart.
TEST_F(PluginRuntimeSuite, AMemoryBombDisablesOnlyItsPlugin) {
    start_runtime(memory_trap_limits());
    activated("bomb", "good.wasm");
    activated("other", "good.wasm");
    // Taken once both plugins are up. The same pid after the trap shows that the host process was
    // not replaced, so "other" answers from the process in which "bomb" trapped.
    const auto host = engine_->host_pid();
    auto bombed = run_plugin_command(*runtime_, "bomb", "bomb", std::nullopt);
    ASSERT_FALSE(bombed);
    EXPECT_TRUE(bombed.error().reason.starts_with("trapped: ")) << bombed.error().reason;
    // This command printed nothing before the trap, so the allocation line alone follows the
    // limit.
    EXPECT_TRUE(bombed.error().reason.ends_with(" (memory limit 256 MiB)\n" + kAllocationFailed))
        << bombed.error().reason;
    EXPECT_EQ(run("other", "hello", "still"), "hello still");
    EXPECT_EQ(engine_->host_pid(), host);

    // A long line of two-byte characters is cut to 1,024 bytes on a character boundary.
    activated("wide", "good.wasm");
    auto wide = run_plugin_command(*runtime_, "wide", "wide", std::nullopt);
    ASSERT_FALSE(wide);
    const auto tail = wide.error().reason.substr(wide.error().reason.find('\n') + 1);
    // One byte for "a" and 511 characters of two bytes make 1 + 1,022 = 1,023 bytes. A further
    // character would end at 1,025, so the cut falls one byte short of the limit.
    EXPECT_EQ(
        tail, "a" + [] {
            std::string text;
            for (int i = 0; i < 511; ++i) text += "ü";
            return text;
        }());
}

TEST_F(PluginRuntimeSuite, EventsAndTheDataStore) {
    // Usage events reach only observers: a plain plugin given them is taken down, and a plugin
    // without an instance is not called at all.
    auto good = activated("good", "good.wasm");
    // The batch is empty and the plugin is still taken down: the missing declaration decides, not
    // the events.
    EXPECT_EQ(deliver_plugin_events(*runtime_, good, {}).kind, Delivery::Kind::stop);
    EXPECT_EQ(status(*good), "failed: this plugin does not declare `tarnwick-api`");
    EXPECT_FALSE(good->instance);
    events();
    // The instance is gone by now, so the answer is stop again, with no second notification.
    EXPECT_EQ(deliver_plugin_events(*runtime_, good, {}).kind, Delivery::Kind::stop);
    EXPECT_TRUE(events().empty());

    // An observer holding "plugin-data" opens its store before any of its code runs.
    const auto folder =
        plugin("keeper", "good.wasm", "tarnwick-api = \"0.1\"\npermissions = [\"plugin-data\"]\n");
    // A plain file sits where the store's folder belongs, so opening the store fails. The end of
    // that message is left unchecked below, and only the part up to the path is compared.
    std::ofstream(folder / "data") << "not a folder";
    auto keeper = runtime_->add_loaded_plugin(folder, load_plugin_folder(folder));
    activate_plugin(*runtime_, keeper, {});
    EXPECT_TRUE(status(*keeper).starts_with("failed: store: " + (folder / "data").string() + ": "))
        << status(*keeper);
    EXPECT_EQ(plugin_data_store(*keeper).error().message(), "the plugin's store is not available");
}

TEST_F(PluginRuntimeSuite, LoadingTheInstalledPlugins) {
    plugin("alpha", "good.wasm");
    plugin("beta", nullptr);
    fs::create_directories(plugins_.path() / "My Plugin!");
    // The value has no quotes, so this is not valid TOML. The folder still gets an entry, with an
    // id made from its name: "My Plugin!" becomes "invalid-my-plugin-".
    std::ofstream(plugins_.path() / "My Plugin!/plugin.toml") << "id = broken";
    fs::create_directories(plugins_.path() / ".install-x");
    // The folder has a manifest but its name starts with a dot, and it appears nowhere in the list
    // below.
    std::ofstream(plugins_.path() / ".install-x/plugin.toml") << "";
    load_installed_plugins(*runtime_, {});
    // A wait of zero succeeds only if loading has already finished when load_installed_plugins
    // returns.
    EXPECT_TRUE(runtime_->wait_loaded(std::chrono::milliseconds(0)));
    std::vector<std::string> listed;
    // Six characters hold "active" and "static" whole and cut "failed: ..." down to "failed",
    // which keeps the parser's wording out of the comparison.
    for (const auto& entry : runtime_->plugins())
        listed.push_back(entry->id + " " + status(*entry).substr(0, 6));
    EXPECT_EQ(listed, (std::vector<std::string>{"invalid-my-plugin- failed", "alpha active", "beta static"}));
    // The broken folder brings no notification; the two commandsChanged events are all that is
    // sent.
    EXPECT_EQ(events(), (std::vector<std::string>{kCommandsChanged, kCommandsChanged}));
    // A second pass loads nothing again.
    load_installed_plugins(*runtime_, {});
    EXPECT_EQ(runtime_->plugins().size(), 3u);
}

}  // namespace
}  // namespace tarnwick::plugins
