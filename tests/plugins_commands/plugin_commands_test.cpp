// The page's plugin commands on a real manager over real plugin folders: answers to a plugin's
// question and its move when its window closes, the themes a folder declares and the choice among
// them, the settings with their values, the frame colour of the chosen theme, and the published
// list `tarnwick_mcp` reads, rewritten while a reader loops.
#include "plugins/plugin_commands.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "core/events.h"
#include "mcp/mcp_session.h"
#include "plugins/published_list.h"
#include "support/kept_reply.h"
#include "support/temp_home.h"

namespace tarnwick::plugins {
namespace {

using testing::read_file;
using testing::write_file;

// What the windows' channels carried, as "<label> <message>".
class ChannelLog final : public app::events::EventSink {
public:
    // Installs the log as the process-wide shell, so text sent through an app::Channel lands in
    // send_channel below. One log at a time can be installed, and the destructor takes it out
    // again so that no later send reaches a dead object.
    ChannelLog() { app::events::install_shell(this); }
    ~ChannelLog() override { app::events::install_shell(nullptr); }
    // Broadcast and per-window events are accepted and dropped; what the tests check travels over
    // channels.
    app::Status emit(std::string_view, std::string_view) override { return {}; }
    app::Status emit_to(std::string_view, std::string_view, std::string_view) override { return {}; }
    app::Status send_channel(std::string_view label, std::uint64_t, std::uint64_t, std::string_view message,
                             bool end) override {
        std::lock_guard lock(mutex_);
        // The closing message of a channel is not recorded, so the log holds payloads alone, such
        // as "w2 {...}" for a message to window w2.
        if (!end) sent_.push_back(std::string(label) + " " + std::string(message));
        return {};
    }
    // Hands out the messages and leaves the log empty, so each expectation sees just what was sent
    // since the previous take.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(sent_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> sent_;
};

// The fixture for the command tests: a manager over a plugins folder in a temporary home, whose
// page events are kept as text, and a host with default sources. The two are not joined here; the
// functions under test are handed both. Tests that need a Plugins object build their own manager
// and host.
class PluginCommandsSuite : public testing::TempHome {
protected:
    // The ui callback captures this and writes to ui_, ignoring the window an event is meant for.
    // Events are stored dumped, so comparisons also pin the order of the JSON keys.
    PluginCommandsSuite()
        : manager_(PluginRuntimeOptions{
              .plugins_folder = data_dir() / "plugins",
              .component_cache = root() / "cache",
              .ui =
                  [this](const std::optional<std::string>&, const PluginUiEventJson& event) {
                      std::lock_guard lock(ui_mutex_);
                      ui_.push_back(event->dump());
                  },
              .log = [](std::string_view) {}}),
          host_(PluginHostSources{}) {}

    // Empties the list as it returns it. Tests call it once and drop the result to forget the
    // events of their own setup before they compare exactly.
    std::vector<std::string> take_ui() {
        std::lock_guard lock(ui_mutex_);
        return std::exchange(ui_, {});
    }

    // Writes a plugin folder, loads it and returns its entry, with the id doubling as the name.
    // The tail follows the top-level keys of the manifest, so top-level keys in it, such as
    // permissions, must come before its first [[...]] header; TOML would count them to that table
    // otherwise. A plugin whose load failed is still returned, with its error; null means the
    // manager has no such id.
    std::shared_ptr<PluginEntry> install_with(const std::string& id, const std::string& manifest_tail,
                                              const std::map<std::string, std::string>& files = {}) {
        const fs::path folder = data_dir() / "plugins" / id;
        write_file(folder / "plugin.toml", "id = \"" + id + "\"\nname = \"" + id +
                                               "\"\nversion = \"1.0.0\"\nvaldrune-api = \"0.1\"\n" +
                                               manifest_tail);
        // The extra files have to be on disk before load_plugin_folder runs, because loading
        // checks the files the manifest names and records a failure on the entry.
        for (const auto& [name, text] : files) write_file(folder / name, text);
        add_loaded_plugin(manager_, folder, load_plugin_folder(folder));
        auto entry = get_plugin(manager_, id);
        return entry ? *entry : nullptr;
    }

    // This mutex and ui_ are declared ahead of manager_ on purpose of lifetime: members are
    // destroyed in reverse order, so the manager's callback never outlives the list it writes to.
    std::mutex ui_mutex_;
    std::vector<std::string> ui_;

    // Like install_with, but with a display name apart from the id, version 1.2.0 and nothing
    // contributed. A missing entry is reported by EXPECT, which does not end the test, so null can
    // still come back to the caller.
    std::shared_ptr<PluginEntry> install(const std::string& id, const std::string& name) {
        const fs::path folder = data_dir() / "plugins" / id;
        write_file(folder / "plugin.toml", "id = \"" + id + "\"\nname = \"" + name +
                                               "\"\nversion = \"1.2.0\"\nvaldrune-api = \"0.1\"\n");
        add_loaded_plugin(manager_, folder, load_plugin_folder(folder));
        auto entry = get_plugin(manager_, id);
        EXPECT_TRUE(entry) << id;
        return entry ? *entry : nullptr;
    }

    PluginManager manager_;
    PluginHost host_;
};

// Follows one plugin's questions through refusal, answer and dismissal. The manager says whether
// the plugin exists, the host's hub which question is open and how many options it has.
TEST_F(PluginCommandsSuite, AQuestionIsAnsweredOnceWithinItsOptions) {
    install("asker", "Asker");
    auto& questions = host_.hub()->questions();
    ASSERT_TRUE(questions.plugin_question_register("asker", "q1", 3));
    // A plugin has at most one open question, so q2 is refused while q1 waits, whatever its own
    // id.
    EXPECT_EQ(questions.plugin_question_register("asker", "q2", 2).error().message(), "question pending");

    auto wrong_plugin = answer_plugin_question(manager_, host_, "nobody", "q1", 0);
    EXPECT_EQ(wrong_plugin.error().message, "no plugin nobody");
    auto other_question = answer_plugin_question(manager_, host_, "asker", "q9", 0);
    EXPECT_EQ(other_question.error().kind, PluginErrorKind::plugin_question_unknown);
    EXPECT_EQ(other_question.error().message, "plugin asker has no question q9 in view");

    // The question was registered with 3 options, so the valid indexes are 0 to 2 and 3 is the
    // first one outside. The refusal must leave the question open, or the valid answer that
    // follows would find nothing.
    auto too_far = answer_plugin_question(manager_, host_, "asker", "q1", 3);
    EXPECT_EQ(too_far.error().kind, PluginErrorKind::plugin_invalid);
    EXPECT_EQ(too_far.error().message, "question q1 has no such option");
    // Still open: index 2 of three is taken, and a second answer finds nothing.
    EXPECT_TRUE(answer_plugin_question(manager_, host_, "asker", "q1", 2));
    EXPECT_EQ(answer_plugin_question(manager_, host_, "asker", "q1", 2).error().kind,
              PluginErrorKind::plugin_question_unknown);
    // Once answered, the plugin may ask again; a dismissal closes it too.
    ASSERT_TRUE(questions.plugin_question_register("asker", "q2", 2));
    // No option at all means dismissed. That q3 can be registered next proves q2 was closed, since
    // an open question would block it.
    EXPECT_TRUE(answer_plugin_question(manager_, host_, "asker", "q2", std::nullopt));
    EXPECT_TRUE(questions.plugin_question_register("asker", "q3", 4));
}

// The comment inside the JSON is part of the test: theme files may carry one. The raw string needs
// its own delimiter j because the text contains )" after the rgba value, which would end a plain
// R"(...)" early.
constexpr const char* kNight = R"j({
  // the workbench at night
  "id": "night", "name": "Night", "kind": "dark",
  "tokens": {"--bg-app": "#101014", "--fg": "rgba(255, 255, 255, 0.9)"}
})j";
// One theme table with two files: the theme itself and an editor scheme whose tokens are added to
// it. The paths are relative to the plugin folder and must match the names given to install_with.
constexpr const char* kThemed =
    "\n[[contributes.themes]]\npath = \"themes/night.json\"\neditor-scheme = \"themes/code.json\"\n";

TEST_F(PluginCommandsSuite, TheDeclaredThemesAreListedChosenAndResolved) {
    auto themed = install_with(
        "themed", kThemed,
        {{"themes/night.json", kNight}, {"themes/code.json", R"({"tokens": {"--syn-keyword": "#c678dd"}})"}});
    ASSERT_TRUE(themed);
    // A plugin that contributes themes and has no code counts as static rather than failed or
    // running.
    ASSERT_EQ(themed->current_status(), PluginStatus::static_);
    EXPECT_EQ(plugin_info(manager_, *themed)["themes"].dump(),
              R"([{"id":"night","name":"Night","kind":"dark"}])");

    // Drops the events that installing caused, so the comparison below sees the theme change
    // alone.
    take_ui();
    const auto chosen = choose_plugin_theme(manager_, "themed", "night");
    // Two layers are checked: the outer one says the choice was accepted, the inner one that it
    // resolved to a theme. Clearing the theme further down gives the first without the second.
    ASSERT_TRUE(chosen && *chosen);
    // The resolved theme joins both files: --bg-app and --fg come from night.json and
    // --syn-keyword from code.json. The same text is expected from the return value, the event and
    // the plugin list.
    const std::string active =
        R"j({"pluginId":"themed","theme":{"id":"night","name":"Night","kind":"dark","tokens":{"--bg-app":"#101014","--fg":"rgba(255, 255, 255, 0.9)","--syn-keyword":"#c678dd"}}})j";
    EXPECT_EQ((*chosen)->dump(), active);
    EXPECT_EQ(take_ui(), (std::vector<std::string>{R"({"type":"themeChanged","theme":)" + active + "}"}));
    EXPECT_EQ(list_plugins(manager_)["activeTheme"].dump(), active);

    // A new choice, even the same one, drops the frame colour.
    ASSERT_TRUE(set_theme_frame(manager_, "#101014"));
    ASSERT_TRUE(choose_plugin_theme(manager_, "themed", "night"));
    EXPECT_EQ(manager_.state().theme->frame, std::nullopt);

    // The state file is kept as text and compared after two refused choices, to show that a
    // refusal leaves the saved choice as it was.
    const std::string saved = read_file(manager_.state_file());
    auto no_theme = choose_plugin_theme(manager_, "themed", "day");
    EXPECT_EQ(no_theme.error().kind, PluginErrorKind::plugin_not_found);
    EXPECT_EQ(no_theme.error().message, "plugin themed has no theme day");
    EXPECT_EQ(choose_plugin_theme(manager_, "nobody", "night").error().message, "no plugin nobody");
    EXPECT_EQ(read_file(manager_.state_file()), saved);

    // Disabled, the choice is kept but resolves to nothing; enabled again it is back.
    ASSERT_TRUE(set_plugin_enabled(manager_, "themed", false));
    // The stored choice and the resolved theme are separate: the state still names night, while
    // activeTheme is looked up against the enabled plugins and comes out null.
    EXPECT_EQ(manager_.state().theme->theme, "night");
    EXPECT_TRUE(list_plugins(manager_)["activeTheme"].is_null());
    ASSERT_TRUE(set_plugin_enabled(manager_, "themed", true));
    EXPECT_EQ(list_plugins(manager_)["activeTheme"].dump(), active);

    // Only the plugin id: no plugin theme.
    take_ui();
    const auto cleared = choose_plugin_theme(manager_, "themed", std::nullopt);
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(*cleared);
    EXPECT_EQ(manager_.state().theme, std::nullopt);
    EXPECT_EQ(take_ui(), (std::vector<std::string>{R"({"type":"themeChanged","theme":null})"}));
}

// Loading checks the theme files as well as the manifest, and one bad file fails the whole plugin.
TEST_F(PluginCommandsSuite, AThemeFileThatFailsItsChecksMakesThePluginInvalid) {
    struct Case {
        // The text written to themes/night.json; scheme goes to themes/code.json, and error is the
        // full load error expected.
        std::string night;
        std::string scheme;
        std::string error;
    };
    // Each case spoils one of the two files and keeps the other valid, so the path at the start of
    // the error shows which file was blamed: a token value that is not supported, a token name
    // with a capital letter, and a scheme without its tokens key.
    const Case cases[] = {
        {R"j({"id": "night", "name": "Night", "kind": "dark", "tokens": {"--bg": "image-set(\"https://x.test/a.png\" 1x)"}})j",
         R"({"tokens": {}})",
         R"j(themes/night.json: token --bg: unsupported value "image-set(\"https://x.test/a.png\" 1x)")j"},
        {kNight, R"({"tokens": {"--Upper": "#fff"}})",
         R"(themes/code.json: invalid token name "--Upper": expected a CSS variable like --bg-app)"},
        {kNight, R"({"colours": {}})",
         "themes/code.json: invalid editor scheme JSON: missing field `tokens`"},
    };
    for (const auto& c : cases) {
        // All rounds use the id broken, so the folder and the entry of the round before are both
        // removed first; otherwise a case could be judged by what its predecessor left behind.
        fs::remove_all(data_dir() / "plugins" / "broken");
        unregister_plugin(manager_, "broken");
        auto broken =
            install_with("broken", kThemed, {{"themes/night.json", c.night}, {"themes/code.json", c.scheme}});
        ASSERT_TRUE(broken);
        // The failed plugin stays registered with its error, which is why install_with still
        // returns an entry here.
        EXPECT_EQ(broken->current_status(), PluginStatus::failed);
        EXPECT_EQ(broken->load_error, c.error);
    }
}

// Follows the values from the manifest's defaults to stored settings and the live status line, for
// both the page's list and the single lookups.
TEST_F(PluginCommandsSuite, SettingsAreShownWithTheirValues) {
    auto observer = install_with(
        "watcher",
        "tarnwick-api = \"0.1\"\npermissions = [\"observe-usage\", \"folder-read\"]\n"
        "[[contributes.settings]]\nkey = \"root\"\ntype = \"folder\"\ntitle = \"Root\"\n"
        "[[contributes.settings]]\nkey = \"limit\"\ntype = \"number\"\ntitle = \"Limit\"\ndefault = 3\n"
        "[[contributes.settings]]\nkey = \"state\"\ntype = \"status\"\ntitle = \"State\"\ndefault = "
        "\"idle\"\n");
    ASSERT_TRUE(observer) << "watcher";
    // Asks anew on each call, so the same helper shows the values before and after the changes.
    const auto values = [&] {
        return plugin_settings(manager_, host_.hub().get(), "watcher").value().dump();
    };
    // root has no default and shows null, limit shows its default 3. The list ends with
    // excluded-projects, which the manifest does not declare and which starts as an empty array.
    EXPECT_EQ(values(),
              R"([{"key":"root","value":null},{"key":"limit","value":3},{"key":"state","value":"idle"},)"
              R"({"key":"excluded-projects","value":[]}])");
    EXPECT_EQ(plugin_setting_value(manager_, *observer, "limit"), nlohmann::json(3));
    // The single lookup differs from the list: with nothing stored, excluded-projects has no value
    // here, although the list shows it as [].
    EXPECT_EQ(plugin_setting_value(manager_, *observer, "excluded-projects"), std::nullopt);
    EXPECT_EQ(plugin_granted_folder(manager_, *observer), std::nullopt);

    ASSERT_TRUE(set_plugin_setting(manager_, "watcher", "limit", 7));
    ASSERT_TRUE(set_plugin_setting(manager_, "watcher", "excluded-projects", nlohmann::json::array({"/p"})));
    // A setting of type status takes its value from the hub's status line and not from a stored
    // setting. Until a line is set, the default from the manifest, idle, is shown.
    host_.hub()->set_status_line("watcher", "busy");
    EXPECT_EQ(values(),
              R"([{"key":"root","value":null},{"key":"limit","value":7},{"key":"state","value":"busy"},)"
              R"({"key":"excluded-projects","value":["/p"]}])");
    EXPECT_EQ(plugin_setting_value(manager_, *observer, "limit"), nlohmann::json(7));
    // A relative folder is not granted: it would be read against the program's working folder.
    ASSERT_TRUE(set_plugin_setting(manager_, "watcher", "root", "notes"));
    EXPECT_EQ(plugin_granted_folder(manager_, *observer), std::nullopt);
    // An absolute path is granted and comes back as that same folder, which replaces the refused
    // relative one.
    ASSERT_TRUE(set_plugin_setting(manager_, "watcher", "root", root().string()));
    EXPECT_EQ(plugin_granted_folder(manager_, *observer), root());

    auto viewer = install_with("viewer", "tarnwick-api = \"0.1\"\ntarnwick-world = \"drovik-viewer\"\n");
    ASSERT_TRUE(viewer);
    // A known plugin without settings gives an empty array; an unknown id, as on the next line, is
    // an error. Callers can tell the two apart.
    EXPECT_EQ(plugin_settings(manager_, host_.hub().get(), "viewer").value().dump(), "[]");
    EXPECT_EQ(plugin_settings(manager_, host_.hub().get(), "nobody").error().message, "no plugin nobody");
}

// Two questions are shown in w2, one is answered, and then windows close one after the other. The
// routes remember where a question was shown and the hub knows whether it is still open; moving a
// question needs both.
TEST_F(PluginCommandsSuite, AQuestionWhoseWindowClosesMovesToTheFocusedWindow) {
    // Declared before plugins, so it is destroyed after it and the shell stays installed for as
    // long as the subscribed channels exist.
    ChannelLog log;
    Plugins plugins;
    auto manager =
        std::make_shared<PluginManager>(PluginRuntimeOptions{.plugins_folder = data_dir() / "plugins",
                                                             .component_cache = root() / "cache",
                                                             .log = [](std::string_view) {}});
    auto host = std::make_shared<PluginHost>(PluginHostSources{});
    std::optional<std::string> focused = "w2";
    // The hub reads focused by reference, so assigning to the variable later is all it takes to
    // move the focus.
    host->hub()->set_current_window_source([&] { return focused; });
    ASSERT_TRUE(plugins.set_manager(manager, host));
    // Every window gets channel number 1, so the label at the start of each logged message is what
    // tells the windows apart.
    for (const std::string window : {"w1", "w2"})
        plugins.subscribers.channels.insert_or_assign(window, app::Channel(window, 1));
    // The recording sink notes the window of each question and then passes the event on. A
    // question sent straight to send_plugin_ui_event would have no route, and nothing could move
    // it.
    auto sink = plugins.question_routes.recording(
        [&](const std::optional<std::string>& window, const PluginUiEventJson& event) {
            send_plugin_ui_event(plugins.subscribers, window, event);
        });
    const auto question = [](const std::string& plugin) {
        return PluginUiEventJson(nlohmann::ordered_json{{"type", "pluginQuestion"},
                                                        {"question",
                                                         {{"pluginId", plugin},
                                                          {"question", "q1"},
                                                          {"text", "Go on?"},
                                                          {"options", {"Yes", "No"}},
                                                          {"image", nullptr}}}});
    };
    // Both questions are registered with the hub before they are shown. They share the id q1,
    // which is allowed because questions are kept per plugin.
    ASSERT_TRUE(host->hub()->questions().plugin_question_register("asker", "q1", 2));
    ASSERT_TRUE(host->hub()->questions().plugin_question_register("done", "q1", 2));
    sink(host->hub()->current_window(), question("asker"));
    sink(host->hub()->current_window(), question("done"));
    const std::string shown = question("asker")->dump();
    EXPECT_EQ(log.take(), (std::vector<std::string>{"w2 " + shown, "w2 " + question("done")->dump()}));
    // One of the two is answered before the window goes: only the open one moves.
    ASSERT_TRUE(host->hub()->questions().plugin_question_take("done", "q1").taken);

    // The focus moves before w2 is reported closed, so the question has a window to go to. The
    // last step leaves focused on the closing window w1, and there the question goes to every
    // window left instead.
    focused = "w1";
    plugins_window_destroyed(plugins, "w2");
    EXPECT_EQ(log.take(), (std::vector<std::string>{"w1 " + shown}));
    // Closing a window it was not shown in moves nothing; its last window gone, it goes to every window left.
    plugins.subscribers.channels.insert_or_assign("w3", app::Channel("w3", 1));
    // w3 subscribed after the question had been moved to w1 and was never shown it, so its closing
    // sends nothing.
    plugins_window_destroyed(plugins, "w3");
    EXPECT_TRUE(log.take().empty());
    // By now w2 and w3 have been dropped from the subscribers, so with w1 closing w4 is the sole
    // receiver; a channel left behind would show up as an extra line in the log.
    plugins.subscribers.channels.insert_or_assign("w4", app::Channel("w4", 1));
    plugins_window_destroyed(plugins, "w1");
    EXPECT_EQ(log.take(), (std::vector<std::string>{"w4 " + shown}));
}

TEST_F(PluginCommandsSuite, TheFrameColourTakesOnlyHexadecimalColours) {
    // No theme chosen: a good colour changes nothing, a bad one is still refused.
    EXPECT_TRUE(set_theme_frame(manager_, "#abc"));
    // With no theme there is nothing to attach a colour to, so the call succeeds without even
    // creating the state file.
    EXPECT_FALSE(fs::exists(manager_.state_file()));
    EXPECT_EQ(set_theme_frame(manager_, "#ggg").error().message, "not a hex colour: #ggg");

    // The choice is put into the state directly. Plugin p is not installed, and it need not be:
    // setting the frame colour depends on the stored choice and not on whether it resolves.
    manager_.change_state(
        [](PersistedState& state) { state.theme = ThemeRef{.plugin = "p", .theme = "dark"}; });
    // Three, six and eight digits are taken, in either case, and stored exactly as written.
    for (const std::string good : {"#abc", "#A1B2C3", "#a1b2c3d4"}) {
        ASSERT_TRUE(set_theme_frame(manager_, good)) << good;
        EXPECT_EQ(manager_.state().theme->frame, good);
    }
    const std::string saved = read_file(manager_.state_file());
    // Four digits are refused although CSS knows that form, and so are functions, a missing #, the
    // empty string and a # with no digits.
    for (const std::string bad : {"#abcd", "#ggg", "rgba(1, 2, 3, 0.5)", "abc", "", "#"}) {
        auto refused = set_theme_frame(manager_, bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().kind, PluginErrorKind::plugin_invalid);
        EXPECT_EQ(refused.error().message, "not a hex colour: " + bad);
    }
    // After six refusals the file is unchanged and the frame is still #a1b2c3d4, the last good
    // colour of the loop above.
    EXPECT_EQ(read_file(manager_.state_file()), saved);
    EXPECT_EQ(manager_.state().theme->frame, "#a1b2c3d4");
    // No colour removes the frame and keeps the theme, which the next line still reads through.
    ASSERT_TRUE(set_theme_frame(manager_, std::nullopt));
    EXPECT_EQ(manager_.state().theme->frame, std::nullopt);
}

// Pins the exact text of the published list, since a reader in another program depends on it. beta
// is installed first and yet comes second.
TEST_F(PluginCommandsSuite, ThePublishedListIsByNameWithEveryKey) {
    install("beta", "beta");
    auto alpha = install("alpha-two", "Alpha");
    {
        // status and failure are changed together under the entry's own mutex. The failure text is
        // what appears as reason; an entry without one gets null and not a missing key.
        std::lock_guard lock(alpha->status_mutex);
        alpha->status = PluginStatus::failed;
        alpha->failure = "trapped: out of fuel";
    }
    using namespace std::chrono;
    // 7 h, 5 min, 2 s and 41 ms give 07:05:02.041Z: each part is padded with zeros, the
    // milliseconds to three digits.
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
              "      \"status\": \"" +
                  std::string(status_name(get_plugin(manager_, "beta").value()->current_status())) +
                  "\",\n"
                  "      \"reason\": null,\n"
                  "      \"has_code\": false,\n"
                  "      \"permissions\": []\n"
                  "    }\n"
                  "  ]\n"
                  "}");
    // Without plugins the array is written as [] on one line, and the text still ends in } with no
    // newline after it.
    EXPECT_EQ(published_list_text({}, when),
              "{\n  \"published_at\": \"2026-03-09T07:05:02.041Z\",\n  \"plugins\": []\n}");
}

// A thread reads the file over and over while the sink rewrites it 200 times; whatever the reader
// catches must be a whole list, old or new.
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
    // A notification is passed on but does not publish, so the file must not exist yet. It still
    // counts as one of the forwarded events at the end.
    sink(std::nullopt, notification_event("one", NotificationLevel::info, "t", "b"));
    EXPECT_FALSE(fs::exists(file));

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done) {
            std::error_code error;
            // The error_code form does not throw. An exception leaving this thread would end the
            // whole test program.
            if (!fs::exists(file, error)) continue;
            const auto text = read_file(file);
            ++reads;
            // A file caught half written would be empty or cut off, which fails as JSON or lacks
            // the closing brace. Failures are counted here and checked after the join, on the
            // test's own thread.
            if (!nlohmann::json::accept(text) || !text.ends_with("}")) ++torn;
        }
    });
    for (int round = 0; round < 200; ++round) sink(std::nullopt, commands_changed_event());
    // The reader saw the file at least once before it stops.
    while (reads == 0) std::this_thread::yield();
    // Must be set before the join, as the reader loops until it sees it.
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    const auto published = nlohmann::json::parse(read_file(file));
    EXPECT_EQ(published["plugins"][0]["id"], "one");
    std::lock_guard lock(forwarded_mutex);
    // One notification and 200 rounds of commandsChanged: each event is forwarded once, whether or
    // not it published.
    EXPECT_EQ(forwarded.size(), 201u);
    EXPECT_EQ(forwarded.back(), R"({"type":"commandsChanged"})");
}

TEST_F(PluginCommandsSuite, TheRealMcpServerListsANewlyInstalledPlugin) {
    // The workbench's sink: every commandsChanged republishes status.json.
    PluginManager manager(
        PluginRuntimeOptions{.plugins_folder = data_dir() / "plugins",
                             .component_cache = root() / "cache",
                             .ui = publishing_sink(
                                 data_dir() / "plugins" / "status.json",
                                 [&manager] { return std::optional(manager.runtime().plugins()); },
                                 [](const std::optional<std::string>&, const PluginUiEventJson&) {}),
                             .log = [](std::string_view) {}});
    testing::McpSession agent("t1");
    // Asked before anything is installed, so the plugin found later must come from the install
    // below.
    EXPECT_TRUE(agent.ok("plugin_list")["plugins"].empty());

    const fs::path source = root() / "new-plugin";
    write_file(source / "plugin.toml",
               "id = \"fresh\"\nname = \"Fresh\"\nversion = \"0.3.0\"\nvaldrune-api = \"0.1\"\n"
               "permissions = [\"project-read\"]\n");
    // The agent is asked right after this returns, with no waiting, so the list has to be
    // published by the end of the install itself.
    ASSERT_TRUE(install_plugin_from_path(manager, source));
    const auto listed = agent.ok("plugin_list");
    ASSERT_EQ(listed["plugins"].size(), 1u) << listed;
    // Both sides are parsed JSON, so key order plays no part here. published_at depends on the
    // clock, and just its type is checked.
    EXPECT_EQ(listed["plugins"][0],
              nlohmann::json::parse(
                  R"({"has_code":false,"id":"fresh","name":"Fresh","permissions":["project-read"],)"
                  R"("reason":null,"status":"static","version":"0.3.0"})"));
    EXPECT_TRUE(listed["published_at"].is_string());
}

TEST_F(PluginCommandsSuite, AnUnwritableFolderIsLoggedAndTheEventStillGoesOn) {
    // A plain file stands where the folder should be, so status.json cannot be created below it.
    // This fails for any user, where permission bits would not stop root.
    const fs::path folder = root() / "not-a-folder";
    write_file(folder, "a file");
    int forwarded = 0;
    std::vector<std::string> logged;
    auto sink = publishing_sink(
        folder / "status.json", [] { return std::optional(std::vector<std::shared_ptr<PluginEntry>>{}); },
        [&](const std::optional<std::string>&, const PluginUiEventJson&) { ++forwarded; },
        [&](std::string_view line) { logged.emplace_back(line); });
    // Sent twice to show that a failed publish neither stops the sink nor silences later reports:
    // two events give two forwarded and two log lines.
    sink(std::nullopt, commands_changed_event());
    sink(std::nullopt, commands_changed_event());
    EXPECT_EQ(forwarded, 2);
    ASSERT_EQ(logged.size(), 2u);
    // Compares the start of the line alone, since the rest carries the cause of the failure.
    EXPECT_TRUE(logged[0].starts_with("publishing the plugin list: ")) << logged[0];
}

// Runs the command entries the way the page calls them, with JSON in and JSON out: first with no
// manager set, then with one, and last as the window closes.
TEST_F(PluginCommandsSuite, TheCommandEntriesAnswerAndRefuse) {
    app::Runtime runtime({.workers = 2, .blocking = 2});
    Plugins plugins;
    CommandsContext ctx{plugins, runtime, {}};
    // Calls one entry as window main and waits for its reply. The label matters at the end, where
    // the active file is looked up under main. The reply is shared because the call holds it too.
    auto call = [&](void (*entry)(app::CommandCall, CommandsContext&), const std::string& name,
                    nlohmann::json args) {
        auto reply = std::make_shared<testing::KeptReply>();
        entry(app::CommandCall(app::Invocation{name, "main", std::move(args), reply}), ctx);
        return reply->wait();
    };
    // Used twice: refused while there is no host, and accepted later when the same question is
    // open.
    const nlohmann::json answer_args = {{"pluginId", "asker"}, {"question", "q1"}, {"option", 1}};
    auto before = call(&plugin_answer, "plugin_answer", answer_args);
    EXPECT_FALSE(before.ok);
    EXPECT_NE(before.json_text.find("the plugin host did not start"), std::string::npos) << before.json_text;
    // These two need no manager and answer null even now, unlike the entries that look up a
    // plugin.
    EXPECT_EQ(call(&plugin_set_active_file, "plugin_set_active_file", {{"path", "/a.txt"}}).json_text,
              "null");
    EXPECT_EQ(call(&plugin_view_hidden, "plugin_view_hidden", {{"viewId", "v1"}}).json_text, "null");
    for (const auto& [entry, name] : {std::pair{&plugin_settings_get, "plugin_settings_get"},
                                      std::pair{&plugin_set_theme, "plugin_set_theme"}}) {
        auto refused = call(entry, name, {{"id", "asker"}});
        EXPECT_FALSE(refused.ok) << name;
        EXPECT_NE(refused.json_text.find("the plugin host did not start"), std::string::npos)
            << refused.json_text;
    }

    auto manager =
        std::make_shared<PluginManager>(PluginRuntimeOptions{.plugins_folder = data_dir() / "plugins",
                                                             .component_cache = root() / "cache",
                                                             .log = [](std::string_view) {}});
    auto host = std::make_shared<PluginHost>(PluginHostSources{});
    // ctx refers to plugins, so the same context now finds the manager and nothing has to be
    // rebuilt.
    ASSERT_TRUE(plugins.set_manager(manager, host));
    const fs::path folder = data_dir() / "plugins" / "asker";
    write_file(folder / "plugin.toml",
               "id = \"asker\"\nname = \"Asker\"\nversion = \"1.0.0\"\nvaldrune-api = \"0.1\"\n");
    add_loaded_plugin(*manager, folder, load_plugin_folder(folder));

    ASSERT_TRUE(host->hub()->questions().plugin_question_register("asker", "q1", 3));
    // Option 3 of three is one past the last index. The refusal keeps the question open, and
    // answer_args with option 1 then succeeds.
    auto out_of_range =
        call(&plugin_answer, "plugin_answer", {{"pluginId", "asker"}, {"question", "q1"}, {"option", 3}});
    EXPECT_FALSE(out_of_range.ok);
    EXPECT_NE(out_of_range.json_text.find("\"kind\":\"pluginInvalid\""), std::string::npos)
        << out_of_range.json_text;
    EXPECT_EQ(call(&plugin_answer, "plugin_answer", answer_args).json_text, "null");
    // A wrong argument type is refused with a message that names the argument, question, which has
    // a number where text is expected.
    auto mistyped = call(&plugin_answer, "plugin_answer", {{"pluginId", "asker"}, {"question", 7}});
    EXPECT_FALSE(mistyped.ok);
    EXPECT_NE(mistyped.json_text.find("question"), std::string::npos) << mistyped.json_text;

    // The colour is checked even though no theme is chosen, while null is accepted because there
    // is simply nothing to clear.
    auto bad_colour = call(&plugin_set_theme_frame, "plugin_set_theme_frame", {{"color", "#abcd"}});
    EXPECT_FALSE(bad_colour.ok);
    EXPECT_NE(bad_colour.json_text.find("not a hex colour: #abcd"), std::string::npos)
        << bad_colour.json_text;
    EXPECT_EQ(call(&plugin_set_theme_frame, "plugin_set_theme_frame", {{"color", nullptr}}).json_text,
              "null");

    auto unknown =
        call(&plugin_run_command, "plugin_run_command", {{"pluginId", "nobody"}, {"commandId", "go"}});
    EXPECT_FALSE(unknown.ok);
    EXPECT_NE(unknown.json_text.find("\"kind\":\"pluginNotFound\""), std::string::npos) << unknown.json_text;
    // The plugin exists but has no code to run. Unlike the unknown plugin above, the test asks
    // only that the message names asker.
    auto no_code = call(&plugin_run_command, "plugin_run_command",
                        {{"pluginId", "asker"}, {"commandId", "go"}, {"arg", nullptr}});
    EXPECT_FALSE(no_code.ok);
    EXPECT_NE(no_code.json_text.find("asker"), std::string::npos) << no_code.json_text;

    EXPECT_EQ(call(&plugin_settings_get, "plugin_settings_get", {{"id", "asker"}}).json_text, "[]");
    auto no_settings = call(&plugin_settings_get, "plugin_settings_get", {{"id", "nobody"}});
    EXPECT_NE(no_settings.json_text.find("\"kind\":\"pluginNotFound\""), std::string::npos)
        << no_settings.json_text;
    // With id missing altogether, the error names the command that was called.
    auto missing_id = call(&plugin_settings_get, "plugin_settings_get", nlohmann::json::object());
    EXPECT_FALSE(missing_id.ok);
    EXPECT_NE(missing_id.json_text.find("plugin_settings_get"), std::string::npos) << missing_id.json_text;
    // Both ids null means no plugin theme, and it is no error that none was chosen.
    EXPECT_EQ(
        call(&plugin_set_theme, "plugin_set_theme", {{"pluginId", nullptr}, {"themeId", nullptr}}).json_text,
        "null");
    auto no_theme =
        call(&plugin_set_theme, "plugin_set_theme", {{"pluginId", "asker"}, {"themeId", "night"}});
    EXPECT_FALSE(no_theme.ok);
    EXPECT_NE(no_theme.json_text.find("plugin asker has no theme night"), std::string::npos)
        << no_theme.json_text;
    std::vector<std::string> hidden;
    // Until here the context had an empty callback, and plugin_view_hidden answered null all the
    // same. With one set, it is handed the view id once.
    ctx.forget_view = [&](const std::string& view) { hidden.push_back(view); };
    EXPECT_EQ(call(&plugin_view_hidden, "plugin_view_hidden", {{"viewId", "v1"}}).json_text, "null");
    EXPECT_EQ(hidden, std::vector<std::string>{"v1"});

    EXPECT_EQ(call(&plugin_set_active_file, "plugin_set_active_file", {{"path", "/a.txt"}}).json_text,
              "null");
    {
        // The block releases the lock before plugins_window_destroyed, which changes the same map;
        // std::mutex cannot be locked twice by one thread.
        std::lock_guard lock(plugins.active_files.mutex);
        EXPECT_EQ(plugins.active_files.by_window.at("main"), "/a.txt");
    }
    // Closing the window also forgets its active file, so the map does not keep entries for
    // windows that are gone.
    plugins_window_destroyed(plugins, "main");
    std::lock_guard lock(plugins.active_files.mutex);
    EXPECT_TRUE(plugins.active_files.by_window.empty());
}

}  // namespace
}  // namespace tarnwick::plugins
