// The settings commands through the real dispatcher, from windows by their labels: a settings window
// speaks for its owner's active thread, a change reaches the windows and then the listeners in their
// order, a bundle crosses to another data folder unchanged, the home-folder read, and an exported
// colour scheme.
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "support/temp_home.h"
#include "support/window_stream.h"
#include "threads/record.h"
#include "windows/editor_settings.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

template <class F>
bool settles(F cond) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

class SettingsCommandsDispatch : public TempHome {
protected:
    SettingsCommandsDispatch() { served_.emplace(); }

    app::App& app() { return served_->app; }
    KeptReply::Answer call(const std::string& cmd, const std::string& label, const json& args) {
        return dispatch_and_wait(app(), cmd, label, json::parse(args.dump()));
    }
    json ok(const std::string& cmd, const std::string& label, const json& args) {
        return answer_value(call(cmd, label, args));
    }
    json failed(const std::string& cmd, const std::string& label, const json& args) {
        return answer_error(call(cmd, label, args));
    }
    // A thread whose first root is a plain folder.
    fs::path thread_with_root(const std::string& id) {
        const fs::path root = home() / "work" / id;
        fs::create_directories(root);
        threads::ThreadRecord thread;
        thread.id = id;
        thread.name = id;
        thread.agent_profile_id = "nobody";
        thread.roots.push_back({root.string(), root.string(), threads::Role::governed});
        EXPECT_TRUE(served_->state.threads.append_thread(thread));
        return root;
    }
    std::unique_ptr<WindowStream> open_window(const std::string& label) {
        auto stream = std::make_unique<WindowStream>(served_->shell.port(), served_->shell.token(), label);
        EXPECT_TRUE(settles([&] { return std::ranges::count(served_->shell.window_labels(), label) == 1; }));
        return stream;
    }
    std::shared_ptr<windows::SettingsHub> hub() {
        auto built = windows::settings_hub(served_->state.editor_settings, served_->app.areas.windows);
        EXPECT_TRUE(built);
        return built ? *built : nullptr;
    }
    fs::path global_layer() const { return data_dir() / "editor" / "settings.toml"; }

    std::optional<ServedApp> served_;
};

TEST_F(SettingsCommandsDispatch, ASettingsWindowSpeaksForItsOwnersThreadAndAChangeIsToldInOrder) {
    const fs::path root = thread_with_root("t-main");
    write_file(data_dir() / "state.json", R"({"activeThread":"t-main"})");
    auto main_window = open_window("main");
    auto settings_window = open_window("settings-main");

    std::vector<std::string> heard;
    auto recorder = [&heard](std::string name) {
        return windows::settings_listener([&heard, name](windows::SettingsScope scope, std::string_view key,
                                                         const std::optional<fs::path>& at) {
            heard.push_back(name + " " + std::string(to_text(scope)) + " " + std::string(key) +
                            (at ? " " + at->string() : ""));
        });
    };
    auto defaults = recorder("file-defaults");
    auto servers = recorder("language-servers");
    auto excludes = recorder("excludes");
    auto history = recorder("local-history");
    auto dropped = recorder("dropped");
    auto shared = hub();
    ASSERT_TRUE(shared);
    shared->listeners.subscribe(windows::ListenerRole::file_defaults, defaults);
    shared->listeners.subscribe(windows::ListenerRole::language_servers, servers);
    shared->listeners.subscribe(windows::ListenerRole::file_defaults, dropped);
    shared->listeners.subscribe(windows::ListenerRole::exclude_reloader, excludes);
    shared->listeners.subscribe(windows::ListenerRole::local_history, history);
    dropped.reset();

    // The settings window's thread is its owner's, whatever it asks for.
    EXPECT_EQ(ok("editor_settings_set", "settings-main",
                 {{"threadId", "t-other"}, {"scope", "project"}, {"key", "editor.tabSize"}, {"value", 3}}),
              nullptr);
    EXPECT_EQ(read_file(root / ".tarnwick" / "settings.toml"), "[editor]\ntabSize = 3\n");
    const json payload = {{"scope", "project"}, {"key", "editor.tabSize"}, {"threadId", "t-main"}};
    EXPECT_EQ(json(main_window->wait_events("editor_settings_changed").at(0)), payload);
    EXPECT_EQ(json(settings_window->wait_events("editor_settings_changed").at(0)), payload);
    const std::string at = " " + root.string();
    EXPECT_EQ(heard, (std::vector<std::string>{"local-history project editor.tabSize" + at,
                                               "excludes project editor.tabSize" + at,
                                               "language-servers project editor.tabSize" + at,
                                               "file-defaults project editor.tabSize" + at}));

    const json view = ok("editor_settings_get", "settings-main", json::object());
    EXPECT_EQ(view["settings"]["editor"]["tabSize"], 3);
    EXPECT_EQ(view["project"]["path"], (root / ".tarnwick" / "settings.toml").string());
    // Another window asking for no thread gets no project layer.
    EXPECT_EQ(ok("editor_settings_get", "main", json::object())["project"], nullptr);

    // A project set with no thread to hold it, and a settings window whose owner is unknown.
    heard.clear();
    const json refused = failed("editor_settings_set", "main",
                                {{"scope", "project"}, {"key", "editor.tabSize"}, {"value", 5}});
    EXPECT_EQ(refused["kind"], "threadNotFound");
    EXPECT_EQ(failed("editor_settings_get", "settings-nobody", json::object())["kind"], "windowFailed");
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(read_file(root / ".tarnwick" / "settings.toml"), "[editor]\ntabSize = 3\n");

    // An import answers the settings of the caller's thread: the owner's, project layer included.
    const fs::path bundle = home() / "bundle.json";
    write_file(
        bundle,
        R"({"format":"tarnwick-settings","settings":"[editor]\ntabSize = 9\nfontSize = 17\n","version":1})");
    const json from_settings = ok("settings_import", "settings-main", {{"path", bundle.string()}});
    EXPECT_EQ(from_settings["settings"]["editor"]["tabSize"], 3);
    EXPECT_EQ(from_settings["settings"]["editor"]["fontSize"], 17);
    EXPECT_EQ(ok("settings_import", "main", {{"path", bundle.string()}})["settings"]["editor"]["tabSize"], 9);
    EXPECT_EQ(heard.front(), "local-history global ");
}

TEST_F(SettingsCommandsDispatch, AThreadWithTwoRootsReadsTheProjectLayerOfItsFirst) {
    const fs::path first = home() / "work" / "first";
    const fs::path second = home() / "work" / "second";
    write_file(first / ".tarnwick" / "settings.toml", "[editor]\ntabSize = 2\n");
    write_file(second / ".tarnwick" / "settings.toml", "[editor]\ntabSize = 7\n");
    threads::ThreadRecord thread;
    thread.id = "t-two";
    thread.name = "t-two";
    thread.agent_profile_id = "nobody";
    thread.roots.push_back({first.string(), first.string(), threads::Role::governed});
    thread.roots.push_back({second.string(), second.string(), threads::Role::governed});
    ASSERT_TRUE(served_->state.threads.append_thread(thread));
    auto main_window = open_window("main");

    const json view = ok("editor_settings_get", "main", {{"threadId", "t-two"}});
    EXPECT_EQ(view["project"]["path"], (first / ".tarnwick" / "settings.toml").string());
    EXPECT_EQ(view["project"]["values"], json::parse(R"({"editor":{"tabSize":2}})"));
    EXPECT_EQ(view["settings"]["editor"]["tabSize"], 2);
}

TEST_F(SettingsCommandsDispatch, ABundleCrossesToAnotherDataFolderUnchanged) {
    const std::string layer = "# carried\n[editor]\ntabSize = 7   # odd\n\n[terminal]\nfontSize = 11\n";
    write_file(global_layer(), layer);
    const fs::path bundle = home() / "bundle.json";
    EXPECT_EQ(ok("settings_export", "main", {{"path", bundle.string()}, {"storage", {{"theme", "dark"}}}}),
              nullptr);
    const json refused_storage = json::parse(
        call("settings_export", "main", {{"path", bundle.string()}, {"storage", {{"n", 1}}}}).json_text);
    EXPECT_TRUE(refused_storage.is_string() && refused_storage.get<std::string>().starts_with(
                                                   "invalid args `storage` for command `settings_export`"))
        << refused_storage.dump();

    served_.reset();
    const fs::path elsewhere = root() / "second";
    ScopedEnv other("QUORREL_HOME", elsewhere.string());
    served_.emplace();
    auto window = open_window("main");
    const json imported = ok("settings_import", "main", {{"path", bundle.string()}});
    EXPECT_EQ(imported["applied"], true);
    EXPECT_EQ(imported["storage"], json({{"theme", "dark"}}));
    EXPECT_EQ(imported["programKeys"], json::array());
    EXPECT_EQ(imported["settings"]["editor"]["tabSize"], 7);
    EXPECT_EQ(read_file(elsewhere / "ui-state" / "editor" / "settings.toml"), layer);
    EXPECT_EQ(json(window->wait_events("editor_settings_changed").at(0)),
              json({{"scope", "global"}, {"key", ""}}));
}

TEST_F(SettingsCommandsDispatch, ProgramKeysAreListedBeforeTheImportIsApplied) {
    write_file(global_layer(), "[editor]\ntabSize = 2\n");
    const fs::path bundle = home() / "bundle.json";
    write_file(bundle, json({{"format", "tarnwick-settings"},
                             {"settings", "[terminal]\nshellPath = \"/tmp/not-my-shell\"\n"},
                             {"version", 1}})
                           .dump());
    const json listed = ok("settings_import", "main", {{"path", bundle.string()}});
    EXPECT_EQ(listed["applied"], false);
    EXPECT_EQ(listed["programKeys"], json::array({"terminal.shellPath"}));
    EXPECT_EQ(read_file(global_layer()), "[editor]\ntabSize = 2\n");

    const json applied =
        ok("settings_import", "main", {{"path", bundle.string()}, {"acceptProgramKeys", true}});
    EXPECT_EQ(applied["applied"], true);
    EXPECT_EQ(applied["settings"]["terminal"]["shellPath"], "/tmp/not-my-shell");
    EXPECT_EQ(read_file(global_layer()), "[terminal]\nshellPath = \"/tmp/not-my-shell\"\n");

    // A refused bundle writes nothing.
    write_file(bundle, R"({"format":"tarnwick-settings","settings":"","version":2})");
    const json refused = failed("settings_import", "main", {{"path", bundle.string()}});
    EXPECT_EQ(refused["kind"], "settingsBundleInvalid");
    EXPECT_EQ(refused["message"],
              bundle.string() +
                  " is not a settings export the model admits: version: the file comes from a "
                  "later version");
    EXPECT_EQ(read_file(global_layer()), "[terminal]\nshellPath = \"/tmp/not-my-shell\"\n");
}

TEST_F(SettingsCommandsDispatch, TheHomeReadAnswersTextNullOrARefusal) {
    write_file(home() / ".vimrc", "syntax on\n");
    write_file(home() / ".ssh" / "config", "Host *\n");
    EXPECT_EQ(ok("editor_home_read", "main", {{"path", "~/.vimrc"}}), "syntax on\n");
    EXPECT_EQ(ok("editor_home_read", "main", {{"path", "~/absent"}}), nullptr);
    EXPECT_EQ(failed("editor_home_read", "main", {{"path", "~/.ssh/config"}})["kind"], "notAllowed");
    EXPECT_EQ(failed("editor_home_read", "main", {{"path", "~/../x"}})["kind"], "pathOutsideRoot");
}

TEST_F(SettingsCommandsDispatch, AnExportedSchemeIsWrittenOnlyToAnIclsFile) {
    const fs::path file = home() / "schemes" / "Dusk.icls";
    EXPECT_EQ(
        ok("editor_scheme_export", "main", {{"path", file.string()}, {"text", "<scheme name=\"Dusk\"/>\n"}}),
        nullptr);
    EXPECT_EQ(read_file(file), "<scheme name=\"Dusk\"/>\n");
    const fs::path other = home() / "schemes" / "Dusk.sh";
    expect_refused_args(call("editor_scheme_export", "main", {{"path", other.string()}, {"text", "x"}}),
                        {"editor_scheme_export", {}, "path", "not an .icls file"});
    EXPECT_FALSE(fs::exists(other));
}

}  // namespace
}  // namespace tarnwick::testing
