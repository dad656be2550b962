// The host functions reached from a real plugin: a JavaScript observer built here by jco against
// the shipped WIT, run in the plugin host process, calling each function through its command. What
// crosses the component boundary (enums, options, results, lists, 64-bit numbers) arrives intact,
// a result's error reaches the plugin, and a refusal ends the call and disables the plugin.
#include <chrono>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "plugins/host_functions.h"
#include "plugins_host/seen.h"
#include "wasm/component_suite.h"
#include "wasm/fixture_components.h"

namespace tarnwick::plugins::host_plugin_tests {

using wasm::fixtures::kHostProgram;
using wasm::fixtures::kSources;
using wasm::fixtures::kWit;

// Takes one JavaScript component through the whole path from a window's command to the host
// functions and back. The component is built once for the suite; activated() copies it into a new
// plugin folder with a manifest of its own, and run() sends it a command inside a call scope that
// names the window and the project. The runtime asks the host for the functions of each plugin
// entry. Host and runtime write to the same recorder, so the tests read events and log lines from
// one place.
class PluginHostComponents : public wasm::fixtures::ComponentSuite<PluginHostComponents> {
protected:
    static void SetUpTestSuite() {
        const auto& d = components();
        const fs::path fixtures = kSources / "tests/plugins_host/fixtures";
        const auto wit = wasm::fixtures::staged_wit(
            fixtures, {kWit / "valdrune-plugin", kWit / "tarnwick-observe"}, d / "wit");
        // The value after -n names the WIT world to build, so the staged folder has to contain it.
        // The output lands in the shared folder as host.wasm, the name activated() copies from.
        wasm::fixtures::run_tool(
            {(kHostProgram / "node_modules/.bin/jco").string(), "componentize",
             (fixtures / "host_plugin.js").string(), "--wit", wit.string(), "-n", "host-plugin", "--backend",
             "qjs", "--backend-qjs-disable-async", "-o", (d / "host.wasm").string()},
            d);
    }

    void SetUp() override {
        ComponentSuite::SetUp();
        // Every plugin is granted the project folder itself, so "granted notes.txt" and "read
        // notes.txt" reach the same file by two different functions.
        host_ = std::make_unique<PluginHost>(PluginHostSources{
            .events = seen_.sink(),
            .log = seen_.logger(),
            .granted_folder = [this](const PluginEntry&) { return std::optional<fs::path>(project_.path()); },
            .setting_value = [](const PluginEntry&, std::string_view key) -> std::optional<nlohmann::json> {
                if (key == "limit") return nlohmann::json(42);
                return std::nullopt;
            },
        });
        // The host_functions callback reads host_ when it is called, not here, so host_ must be
        // set before a plugin first asks for its functions.
        runtime_ = std::make_shared<PluginRuntime>(PluginRuntimeOptions{
            .plugins_folder = plugins_.path(),
            .component_cache = cache_.path(),
            .engine = engine_,
            .limits = {},
            .ui = seen_.sink(),
            .log = seen_.logger(),
            .host_functions =
                [this](const std::shared_ptr<PluginEntry>& entry) { return host_->functions_for(entry); },
        });
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // plugin reads it.
        std::ofstream(project_.path() / "notes.txt") << "from the project";
    }

    // The permissions text goes unchanged between the brackets of a TOML array: the caller
    // supplies the quotes and commas, and an empty string gives an empty list. The entry is
    // returned whether or not activation succeeded, so a test that depends on it checks the state.
    std::shared_ptr<PluginEntry> activated(
        const std::string& id, const std::string& permissions,
        std::optional<std::chrono::nanoseconds> call_timeout = std::nullopt) {
        const fs::path folder = plugins_.path() / id;
        fs::create_directories(folder / "bin");
        std::ofstream(folder / "plugin.toml")
            << "id = \"" << id << "\"\nname = \"Plugin " << id
            << "\"\nversion = \"1.0.0\"\nvaldrune-api = \"0.1\"\ntarnwick-api = \"0.1\"\n"
            << "wasm = \"bin/plugin.wasm\"\npermissions = [" << permissions << "]\n";
        // Without an overwrite option this throws if the file exists, so an id can be used once
        // per test.
        fs::copy_file(components() / "host.wasm", folder / "bin/plugin.wasm");
        auto entry = runtime_->add_loaded_plugin(folder, load_plugin_folder(folder));
        // Set between loading and activation, so the shorter deadline is in place before the
        // plugin starts.
        if (call_timeout) entry->limits.call_timeout = *call_timeout;
        activate_plugin(*runtime_, entry, {});
        return entry;
    }

    // The command's answer, run as a window's call into the plugin over the project.
    std::string run(const std::string& id, const std::string& command, const std::string& argument = "") {
        // The scope needs a name: a temporary would end before the command runs, and the call
        // would have no window or project.
        const PluginHost::CallScope scope(*host_, id, {.window = "main", .project_root = project_.path()});
        auto ran = run_plugin_command(*runtime_, id, command, argument, "main");
        if (ran) return ran->value_or("<none>");
        return std::string(plugin_error_kind_name(ran.error().kind)) + ": " + ran.error().message;
    }

    std::vector<std::string> events() { return seen_.take_events(); }

    // Members are destroyed in reverse order, so the runtime lets go first, then the host, and
    // only then the recorder and folders their callbacks point to.
    testing::TempDir plugins_, project_;
    host_support::Seen seen_;
    std::unique_ptr<PluginHost> host_;
    std::shared_ptr<PluginRuntime> runtime_;
};

TEST_F(PluginHostComponents, APluginCallsWhatItsPermissionsAllow) {
    auto plugin = activated("keeper",
                            "\"project-read\", \"editor-write\", \"plugin-data\", \"folder-read\", "
                            "\"window-capture\", \"ask-user\"");
    const auto [status, failure] = plugin->current_state();
    ASSERT_EQ(status, PluginStatus::active) << failure.value_or("");
    // The cases share one plugin and depend on their order. The two appends leave "one\ntwo\n",
    // which is 4 + 4 = 8 bytes for "size"; the second capture is throttled although the first
    // ended in an error; q2 is refused because q1 is still unanswered.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"root"}, project_.path().string()},
        {{"read", "notes.txt"}, "from the project"},
        {{"read", "../x"}, "err: ../x: access outside the project root is not allowed"},
        {{"append", "one\n"}, "<none>"},
        {{"append", "two\n"}, "<none>"},
        {{"store-read", "logs/today.txt"}, "one\ntwo\n"},
        {{"list", ""}, "logs/"},
        {{"size"}, "8"},
        {{"remove", "."}, "err: the root of the store cannot be removed"},
        {{"granted", "notes.txt"}, "from the project"},
        {{"list-granted", "."}, "notes.txt"},
        {{"capture", "0"}, "err: window closed"},
        {{"capture", "1"}, "err: capture throttled"},
        {{"ask", "q1"}, "<none>"},
        {{"ask", "q2"}, "err: question pending"},
        {{"status", "Busy"}, "<none>"},
        {{"get", "limit"}, "42"},
        {{"get", "other"}, "<none>"},
        {{"log", "careful"}, "done"},
        {{"register", "tools.run"}, "done"},
        {{"notify", "body"}, "done"},
        {{"insert", "text"}, "done"},
    };
    for (const auto& [command, expected] : cases)
        EXPECT_EQ(run("keeper", command[0], command.size() > 1 ? command[1] : ""), expected) << command[0];
    // The whole list is compared, so the refused q2 must leave no event. "*" marks an event sent
    // without a window, "main" one addressed to the calling window.
    EXPECT_EQ(
        events(),
        (std::vector<std::string>{
            R"(* {"type":"pluginQuestion","question":{"pluginId":"keeper","question":"q1","text":"Go on?","options":["Yes","No"],"image":null}})",
            R"(* {"type":"pluginStatusLine","pluginId":"keeper","text":"Busy"})",
            R"(main {"type":"notification","pluginId":"keeper","level":"warning","title":"Note","body":"body"})",
            R"(main {"type":"insertText","pluginId":"keeper","text":"text"})",
        }));
    // Holds only while no case after "log" writes a line of its own.
    EXPECT_EQ(seen_.log.back(), "plugin keeper: careful");
    EXPECT_TRUE(host_->take_contributions_changed("keeper"));

    // A registered language reaches the editor through the provider of plugin definitions.
    EXPECT_EQ(run("keeper", "language", "id = \"zed\"\nname = \"Zed\"\nextensions = [\"zd\"]\n"), "<none>");
    EXPECT_EQ(run("keeper", "language", "id = 1"),
              "err: invalid language definition: `id`: expected a string, found an integer");
    editor::languages::LanguageRegistry languages({});
    languages.set_language_provider(plugin_language_provider(runtime_));
    EXPECT_EQ(languages.language_for_file("/p/a.zd", std::nullopt), "zed");
    // The live registrations are read under their mutex, which stays held to the end of the test.
    std::lock_guard lock(plugin->registrations_mutex);
    EXPECT_EQ(plugin->live.commands.back(), (CommandDecl{"tools.run", "Title of tools.run", "Tools"}));
}

// A plugin that writes error lines as fast as it can, call after call: what reaches the log stays
// within the plugin's cap, with one line that counts what was dropped, and each call ends at its
// deadline however much it wrote.
TEST_F(PluginHostComponents, AFloodOfLogLinesIsCappedAndTheCallKeepsItsDeadline) {
    const auto deadline = std::chrono::seconds(2);
    for (int flood = 0; flood < 3; ++flood) {
        // A new id for each round, because the log cap is counted per plugin over an hour and a
        // used-up allowance would carry into the next round.
        const std::string id = "noisy" + std::to_string(flood);
        activated(id, "", deadline);
        // Drops the lines of activation and of earlier rounds, so the totals below belong to this
        // flood.
        seen_.log.clear();
        const auto started = std::chrono::steady_clock::now();
        const auto failed = run(id, "flood", "65536");
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_NE(failed.find("timed out after 2s"), std::string::npos) << failed;
        EXPECT_LT(took, deadline + std::chrono::seconds(3)) << "flood " << flood;
        std::lock_guard lock(seen_.mutex);
        std::size_t bytes = 0;
        std::size_t lines = 0;
        std::vector<std::string> counts;
        // The count must start with 1 to 9, so a line reporting 0 dropped lines would not match.
        const std::regex count(
            "plugin " + id + R"(: [1-9]\d* log lines dropped \(over 2097152 bytes or 1000 lines an hour\))");
        for (const auto& line : seen_.log) {
            // Counts only the flood's own lines, by full length with the prefix; the comma makes
            // both additions part of the if.
            if (line.starts_with("plugin " + id + ": x")) bytes += line.size(), ++lines;
            if (std::regex_match(line, count)) counts.push_back(line);
        }
        EXPECT_LE(bytes, kPluginLogBytesPerWindow) << "flood " << flood;
        // Without this, a log that received nothing would pass the upper bound too.
        EXPECT_GT(lines, 0u);
        EXPECT_EQ(counts.size(), 1u) << "flood " << flood;
    }
}

TEST_F(PluginHostComponents, ARefusalEndsTheCallAndDisablesThePlugin) {
    // With no permissions at all, "status" still gets as far as its length check, where 201
    // characters is one too many.
    activated("bare", "");
    // An error case the plugin handles is not a failure; a missing permission is.
    EXPECT_EQ(run("bare", "status", std::string(201, 's')),
              "err: the status line is longer than 200 characters");
    const std::string refusal = "permission denied: add \"project-read\" to `permissions` in plugin.toml";
    const auto failed = run("bare", "read", "notes.txt");
    // The kind in front comes from the error branch of run(): the call itself failed, unlike the
    // "err: " answer above.
    EXPECT_TRUE(failed.starts_with("pluginFailed: plugin bare ")) << failed;
    EXPECT_NE(failed.find(refusal), std::string::npos) << failed;
    // The refusal text is also kept as the entry's failure, so it can be shown after the call is
    // over.
    const auto [status, failure] = runtime_->find("bare")->current_state();
    EXPECT_EQ(status, PluginStatus::failed);
    EXPECT_NE(failure.value_or("").find(refusal), std::string::npos);
}

}  // namespace tarnwick::plugins::host_plugin_tests
