// Opening the settings window, its placement, the active thread a window works on, and the editor
// settings as a window sees them.
#include <gtest/gtest.h>

#include "fixture.h"
#include "windows/editor_settings.h"
#include "windows/queries.h"
#include "windows/settings_open.h"
#include "windows/settings_windows.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;

// Adds nothing to WindowsTest; the name only groups these tests, and ctx_, state_ and shell_ come
// from the base.
class Settings : public WindowsTest {};

// The shape is computed from plain values alone, so this test needs no fixture, shell or open
// window.
TEST(SettingsSpec, SizeAndPositionStayInsideTheWorkArea) {
    struct Case {
        windows::OwnerGeometry geometry;
        shell::Size size;
        shell::Point position;
    };
    // Each geometry gives the owner's position and size, then the work area's position and size.
    // First row: x = 100 + (1200 - 980) / 2 = 210 and y = 100 + (900 - 720) / 2 = 190. Third row:
    // centring 640 on an owner 500 wide gives 10 - 70 = -60, which is raised to the left edge, 10.
    // Last row: centring gives 1800 - 290 = 1510, which is lowered to 1920 - 980 = 940.
    for (const auto& [geometry, size, position] : std::vector<Case>{
             // Room enough: centred on the owner.
             {{{100, 100}, {1200, 900}, {0, 0}, {1920, 1080}}, {980, 720}, {210, 190}},
             // 1280 × 600: full height, top edge at the work area's top.
             {{{0, 50}, {1280, 600}, {0, 50}, {1280, 600}}, {980, 600}, {150, 50}},
             // Narrower than 640: 640 wide, the left edge wins.
             {{{10, 0}, {500, 700}, {10, 0}, {500, 700}}, {640, 700}, {10, 0}},
             // Owner near the right edge: pushed back inside.
             {{{1800, 0}, {400, 720}, {0, 0}, {1920, 1080}}, {980, 720}, {940, 0}},
         }) {
        auto shape = windows::settings_window_shape("settings-main", false, std::nullopt, geometry);
        EXPECT_TRUE(shape.has_position);
        EXPECT_EQ(shape.size, size);
        EXPECT_EQ(shape.position, position);
        // The minimum stays the same in every row, even where the work area is narrower than it.
        EXPECT_EQ(shape.min_size, (shell::Size{640, 420}));
    }
    const double nan = std::nan("");
    // The work area's width is NaN, and a comparison with NaN is false, so the order of operands
    // in the clamping matters. The width keeps its preferred 980, and the centred x of (800 - 980)
    // / 2 = -90 is raised to the left edge, 0.
    auto odd = windows::settings_window_shape("settings-main", false, std::nullopt,
                                              windows::OwnerGeometry{{0, 0}, {800, 600}, {0, 0}, {nan, 600}});
    EXPECT_EQ(odd.size.width, 980);
    EXPECT_EQ(odd.position.x, 0);  // the NaN bound yields to the other one

    // Without an owner geometry there is nothing to centre on, so the size is the preferred one
    // and no position is set.
    auto plain = windows::settings_window_shape("settings-main", true, "dark", std::nullopt);
    EXPECT_FALSE(plain.has_position);
    EXPECT_EQ(plain.size, (shell::Size{980, 720}));
    EXPECT_EQ(plain.title, "Settings for New Projects");
    EXPECT_EQ(plain.background, "#191a1c");
    // The theme name is compared with case: "Dark" is not "dark" and gets the light background.
    EXPECT_EQ(windows::settings_window_shape("s", false, "Dark", std::nullopt).background, "#ffffff");
    EXPECT_EQ(windows::settings_window_shape("s", false, std::nullopt, std::nullopt).title, "Settings");
}

TEST_F(Settings, TwoRequestsBeforeTheWindowAppearsBuildOne) {
    open("main");
    // The entry is planted by hand with creating set and no window in the shell, which holds the
    // state between the request and the window's appearance still for the test.
    ASSERT_TRUE(state_.settings_windows.with_windows([](windows::SettingsWindowMap& map) {
        map["settings-main"] = {.launch = {.owner = "main"}, .launch_pending = true, .creating = true};
    }));
    // Still being built: the second request only stores its page.
    ASSERT_TRUE(windows::open_settings_window(ctx_, "main", "git", true));
    // The shell has no settings window, so the second request did not start a build of its own.
    EXPECT_THAT(shell_.window_labels(), ElementsAre("main"));
    auto launch = state_.settings_windows.take_settings_launch("settings-main");
    EXPECT_EQ(launch->page, "git");
    EXPECT_TRUE(launch->new_projects);
}

TEST_F(Settings, OpeningBuildsOneWindowAndFromItselfNavigates) {
    open("main");
    ASSERT_TRUE(windows::open_settings_window(ctx_, "main", "editor", false));
    EXPECT_THAT(shell_.window_labels(), ElementsAre("main", "settings-main"));
    auto entry = state_.settings_windows.entry("settings-main");
    ASSERT_TRUE(entry);
    // The flag is already cleared when the call returns, so a later request finds a finished
    // window and not one under construction.
    EXPECT_FALSE(entry->creating);
    EXPECT_EQ(entry->launch.owner, "main");
    EXPECT_EQ(entry->launch.page, "editor");

    // From the settings window itself: the owner stays main and nothing new is built.
    ASSERT_TRUE(windows::open_settings_window(ctx_, "settings-main", "git", false));
    // The label "settings-main" is resolved to its owner "main". Taken as an owner itself, it
    // would have been refused, as UnknownOwnersAreRefused shows.
    EXPECT_THAT(shell_.window_labels(), ElementsAre("main", "settings-main"));
}

// There is one settings window for all owners, and its label names the current one. Changing the
// owner therefore means closing one window and building another, which would lose unsaved input.
TEST_F(Settings, AnotherOwnerReplacesUnlessUnsaved) {
    open("main");
    open("project-1");
    ASSERT_TRUE(windows::open_settings_window(ctx_, "main", std::nullopt, false));
    ASSERT_TRUE(state_.settings_windows.set_settings_window_unsaved("settings-main", true));
    // The call succeeds although nothing is replaced: the unsaved window of "main" stays, and
    // "project-1" gets none. Success is thus no proof that the caller now owns a settings window.
    ASSERT_TRUE(windows::open_settings_window(ctx_, "project-1", std::nullopt, false));
    EXPECT_THAT(shell_.window_labels(), ElementsAre("main", "project-1", "settings-main"));

    ASSERT_TRUE(state_.settings_windows.set_settings_window_unsaved("settings-main", false));
    ASSERT_TRUE(windows::open_settings_window(ctx_, "project-1", std::nullopt, false));
    EXPECT_THAT(shell_.window_labels(), ElementsAre("main", "project-1", "settings-project-1"));
    // The record goes together with the window; one left behind would make a later request for
    // "main" find a window that no longer exists.
    EXPECT_FALSE(state_.settings_windows.entry("settings-main"));
    EXPECT_TRUE(state_.settings_windows.entry("settings-project-1"));
}

TEST_F(Settings, UnknownOwnersAreRefused) {
    // No window was opened in this test, so the registry has no "project-5" to own the settings.
    auto refused = windows::open_settings_window(ctx_, "project-5", std::nullopt, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().data()["reason"], "the window 'project-5' is not one the core knows");
    // Only one "settings-" prefix is removed. What remains is "settings-main", again a settings
    // label, so it cannot be an owner.
    auto nested = windows::open_settings_window(ctx_, "settings-settings-main", std::nullopt, false);
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error().data()["reason"],
              "'settings-main' is a settings window, not a window of the application");
    // Both refusals come before anything is built.
    EXPECT_TRUE(shell_.window_labels().empty());
}

TEST_F(Settings, ActiveThreadOfAProjectAndOfTheUiState) {
    const std::string id = project("alpha");
    auto state = stored(id);
    state.active_thread = "t-1";
    // The lookup below gets only the project's id, so the thread has to be saved first for it to
    // be found.
    ASSERT_TRUE(projects::save_project_state(state));
    EXPECT_EQ(windows::active_thread_of_project(id), "t-1");
    // An unknown project gives no thread and no error.
    EXPECT_EQ(windows::active_thread_of_project("no-such-project"), std::nullopt);
    EXPECT_EQ(windows::active_thread_of_project(std::nullopt), std::nullopt);
    // The same call with no project gave nothing one line earlier and gives "t-ui" after this
    // write, so state.json is read at the time of the call.
    write_file(data_dir() / "state.json", R"({"activeThread":"t-ui"})");
    EXPECT_EQ(windows::active_thread_of_project(std::nullopt), "t-ui");
}

TEST_F(Settings, WindowContextAndFocus) {
    open("main");
    open("project-1", "p1");
    auto context = windows::window_context(ctx_, "main");
    ASSERT_TRUE(context);
    // The count covers all application windows, here "main" and "project-1", not just the one
    // asked about. A window without a project has a null projectId, not a missing key.
    EXPECT_EQ(context->dump(), R"({"label":"main","projectId":null,"windows":2})");
    auto settings = windows::window_context(ctx_, "settings-main");
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error().data()["reason"],
              "'settings-main' is a settings window, not a window of the application");
    // With no focused window the answer falls back to "main", so callers still get a label.
    EXPECT_EQ(windows::focused_window_label(ctx_), "main");  // no window has the focus here
    EXPECT_EQ(*windows::window_project(ctx_, "project-1"), "p1");
    // An unknown label is an empty answer inside a successful result, whereas window_context
    // returns an error for a label it refuses.
    EXPECT_EQ(*windows::window_project(ctx_, "project-9"), std::nullopt);
}

TEST(OpenExternal, OnlyWebAndMailLinks) {
    for (const char* refused : {"HTTPS://example.com", "file:///etc/passwd", "-x", "javascript:alert(1)"}) {
        auto answer = windows::open_external_link(refused);
        ASSERT_FALSE(answer) << refused;
        EXPECT_EQ(answer.error().kind_name(), "editorLinkRefused");
        EXPECT_EQ(answer.error().message(),
                  std::string("only http, https and mailto links are opened, not ") + refused);
        // The refused link is also carried as data, so a caller need not cut it out of the
        // message.
        EXPECT_EQ(answer.error().data()["url"], refused);
    }
}

// The editor settings seen from windows.
TEST_F(Settings, SettingsWindowsUseTheirOwnersThread) {
    const std::string id = project("alpha");
    auto state = stored(id);
    state.active_thread = "t-owner";
    ASSERT_TRUE(projects::save_project_state(state));
    // Only the registry is filled; the thread lookup takes the registry itself and needs no window
    // in the shell.
    ASSERT_TRUE(state_.windows.set_window_content("project-2", id));
    // The path goes from the label to the owner "project-2", to the project it shows, to that
    // project's active thread. The thread passed in loses to it.
    EXPECT_EQ(*windows::settings_thread_for_window("settings-project-2", state_.windows, "t-asked"),
              "t-owner");
    // An application window gets back the thread it asked for, although its project has "t-owner"
    // as the active one.
    EXPECT_EQ(*windows::settings_thread_for_window("project-2", state_.windows, "t-asked"), "t-asked");
    auto unknown = windows::settings_thread_for_window("settings-project-7", state_.windows, std::nullopt);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind_name(), "windowFailed");
}

TEST_F(Settings, ASettingsWindowScansItsOwnersProjectForRepositories) {
    const std::string id = project("alpha");
    // The registry maps a window to a project id and this list maps the id to a folder; finding a
    // window's root needs both.
    ASSERT_TRUE(state_.projects.with_projects([&](auto& list) {
        list.push_back({id, home() / "work" / "alpha"});
    }));
    ASSERT_TRUE(state_.windows.set_window_content("project-2", id));
    // This is the callback the version control side uses to ask for a window's folder. It has to
    // be set before the calls below can be made.
    const auto& root_of = state_.vcs.host.window_project_root;
    ASSERT_TRUE(root_of);
    EXPECT_EQ(root_of("project-2"), home() / "work" / "alpha");
    EXPECT_EQ(root_of("settings-project-2"), home() / "work" / "alpha");
    // An owner that is not registered gives no root instead of an error, since the callback's
    // answer is only an optional path.
    EXPECT_EQ(root_of("settings-project-9"), std::nullopt);
}

// `appearance.zoom` of the global layer is the windows' zoom factor; unset, it is 100 %.
TEST_F(Settings, TheZoomSettingIsTheWindowsZoomFactor) {
    // The result holds a pointer to the hub, hence the double dereference: the first opens the
    // result, the second reaches the hub.
    auto hub = windows::settings_hub(state_.editor_settings, ctx_);
    ASSERT_TRUE(hub);
    EXPECT_EQ(windows::window_zoom(*(*hub)->files), 1.0);
    // The stored percentage is divided by 100, so 105 becomes 1.05. Null comes last, while 105 is
    // still stored, so the 1.0 it gives shows that null brings the default back. The factors are
    // compared with a tolerance because 1.05 has no exact binary form.
    for (const auto& [stored, factor] : std::vector<std::pair<json, double>>{
             {150, 1.5}, {50, 0.5}, {300, 3.0}, {105, 1.05}, {nullptr, 1.0}}) {
        ASSERT_TRUE(windows::set_setting_for_thread(**hub, std::nullopt, windows::SettingsScope::global,
                                                    "appearance.zoom", stored))
            << stored;
        EXPECT_DOUBLE_EQ(windows::window_zoom(*(*hub)->files), factor) << stored;
    }
}

TEST_F(Settings, SetWritesTheLayerAndAnnouncesTheChange) {
    auto hub = windows::settings_hub(state_.editor_settings, ctx_);
    ASSERT_TRUE(hub);
    // The callbacks below capture these vectors by reference, so both must live as long as writes
    // go through the hub.
    std::vector<std::string> changes, notices;
    (*hub)->on_change = [&](const windows::SettingsChange& change) {
        changes.push_back(windows::settings_change_payload(change).dump());
    };
    auto listener = windows::settings_listener(
        [&](windows::SettingsScope scope, std::string_view key, const std::optional<fs::path>& root) {
            notices.push_back(std::string(to_text(scope)) + " " + std::string(key) + (root ? " root" : ""));
        });
    (*hub)->listeners.subscribe(windows::ListenerRole::file_defaults, listener);
    const fs::path worktree = home() / "worktree";
    (*hub)->thread_roots = [&](std::string_view thread) -> std::vector<std::optional<fs::path>> {
        // "t-root" is the only thread with a root. The others get an empty list, which is what
        // makes the project write for "t-bare" fail further down.
        if (thread == "t-root") return {worktree};
        return {};
    };

    // A thread is passed here too, but a global write does not depend on it: the payload has no
    // threadId and the listener gets no root.
    ASSERT_TRUE(windows::set_setting_for_thread(**hub, "t-root", windows::SettingsScope::global,
                                                "editor.tabSize", 4));
    ASSERT_TRUE(windows::set_setting_for_thread(**hub, "t-root", windows::SettingsScope::project,
                                                "editor.softWrap", false));
    // The payloads are compared as text, so the order of keys counts as well as their values.
    EXPECT_EQ(changes, (std::vector<std::string>{
                           R"({"scope":"global","key":"editor.tabSize"})",
                           R"({"scope":"project","key":"editor.softWrap","threadId":"t-root"})"}));
    EXPECT_EQ(notices, (std::vector<std::string>{"global editor.tabSize", "project editor.softWrap root"}));
    auto view = windows::load_settings_for_thread(**hub, "t-root");
    // Both layers, read over the section's defaults.
    EXPECT_EQ(view["settings"]["editor"]["tabSize"], 4);
    EXPECT_EQ(view["settings"]["editor"]["softWrap"], false);
    EXPECT_EQ(view["settings"]["editor"]["fontFamily"], "JetBrains Mono");
    // The raw layer holds just what was written to it: no defaults, and no softWrap, which went to
    // the project layer.
    EXPECT_EQ(view["globalLayer"], json::parse(R"({"editor":{"tabSize":4}})"));

    // A project write can fail in two ways with different kinds: no thread was given, or the given
    // thread has no root to keep the file in.
    auto no_thread =
        windows::set_setting_for_thread(**hub, std::nullopt, windows::SettingsScope::project, "a", 1);
    ASSERT_FALSE(no_thread);
    EXPECT_EQ(no_thread.error().kind_name(), "threadNotFound");
    EXPECT_EQ(no_thread.error().message(), "no active thread to hold a project layer");
    auto no_root =
        windows::set_setting_for_thread(**hub, "t-bare", windows::SettingsScope::project, "a.b", 1);
    ASSERT_FALSE(no_root);
    EXPECT_EQ(no_root.error().kind_name(), "editorSettingsInvalid");
    EXPECT_EQ(no_root.error().message(), "a.b: thread 't-bare' has no root to hold a project layer");
    // The two dots enclose an empty segment, so the key names no place in the layer and is
    // refused.
    auto bad_key =
        windows::set_setting_for_thread(**hub, std::nullopt, windows::SettingsScope::global, "a..b", 1);
    ASSERT_FALSE(bad_key);
    EXPECT_EQ(bad_key.error().message(), "a..b: not a settings key");
    EXPECT_EQ(changes.size(), 2u);  // refused writes announce nothing
}

TEST_F(Settings, AReadThatFindsTheGlobalLayerEditedByHandAnnouncesItOnce) {
    auto hub = windows::settings_hub(state_.editor_settings, ctx_);
    ASSERT_TRUE(hub);
    std::vector<std::string> changes;
    (*hub)->on_change = [&](const windows::SettingsChange& change) {
        changes.push_back(windows::settings_change_payload(change).dump());
    };
    // Nothing has been written through the hub yet, so the folder may not exist and is created
    // before the file is put there by hand.
    const fs::path layer = (*hub)->files->global_path();
    fs::create_directories(layer.parent_path());
    write_file(layer, "[appearance]\nzoom = 300\n");
    // The first read is the base; reading the same again tells nothing.
    EXPECT_EQ(windows::load_settings_for_thread(**hub, std::nullopt)["settings"]["appearance"]["zoom"], 300);
    EXPECT_EQ(windows::load_settings_for_thread(**hub, std::nullopt)["settings"]["appearance"]["zoom"], 300);
    EXPECT_TRUE(changes.empty());

    write_file(layer, "[appearance]\nzoom = 125\n");
    // The read compares the layer with what was last seen: 125 differs from 300, so this read
    // returns the new value and also announces it.
    EXPECT_EQ(windows::load_settings_for_thread(**hub, std::nullopt)["settings"]["appearance"]["zoom"], 125);
    // The key is empty because an edit of the file can touch several settings; a write through the
    // hub names its key.
    EXPECT_EQ(changes, std::vector<std::string>{R"({"scope":"global","key":""})"});
    EXPECT_DOUBLE_EQ(windows::window_zoom(*(*hub)->files), 1.25);
    // The windows that heard it read again, and a write announces itself: neither is told twice.
    windows::load_settings_for_thread(**hub, std::nullopt);
    // The write must also renew the remembered layer. Otherwise the next read would take 150 for
    // an edit by hand and announce it a second time.
    ASSERT_TRUE(windows::set_setting_for_thread(**hub, std::nullopt, windows::SettingsScope::global,
                                                "appearance.zoom", 150));
    windows::load_settings_for_thread(**hub, std::nullopt);
    windows::load_settings_for_thread(**hub, std::nullopt);
    EXPECT_EQ(changes, (std::vector<std::string>{R"({"scope":"global","key":""})",
                                                 R"({"scope":"global","key":"appearance.zoom"})"}));
}

TEST_F(Settings, ImportReplacesTheGlobalLayerOrRefusesAForeignFile) {
    auto hub = windows::settings_hub(state_.editor_settings, ctx_);
    ASSERT_TRUE(hub);
    std::vector<std::string> changes;
    (*hub)->on_change = [&](const windows::SettingsChange& change) {
        changes.push_back(windows::settings_change_payload(change).dump());
    };
    const fs::path foreign = home() / "foreign.json";
    // Valid JSON, but without the format and version fields of an export, so being parseable is
    // not enough.
    write_file(foreign, R"({"something":"else"})");
    auto refused = windows::import_settings_bundle(**hub, foreign, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "settingsBundleInvalid");
    EXPECT_TRUE(changes.empty());
    // The refusal comes before any write: the global layer, which did not exist, still does not.
    EXPECT_FALSE(fs::exists((*hub)->files->global_path()));

    const fs::path exported = home() / "export.json";
    // The settings travel as TOML text inside a JSON string. In this raw literal \n is two
    // characters, and the JSON parser turns them into the line break TOML needs.
    write_file(
        exported,
        R"({"format":"tarnwick-settings","settings":"[editor]\ntabSize = 2\n","storage":{"k":"kept"},"version":1})");
    auto imported = windows::import_settings_bundle(**hub, exported, false);
    ASSERT_TRUE(imported);
    EXPECT_TRUE(imported->applied);
    // The storage entries are handed back in the result for the caller to deal with.
    EXPECT_EQ(imported->storage.at("k"), "kept");
    // The whole layer is replaced, so a single announcement with an empty key stands for all
    // settings at once.
    EXPECT_EQ(changes, std::vector<std::string>{R"({"scope":"global","key":""})"});
    EXPECT_EQ(windows::load_settings_for_thread(**hub, std::nullopt)["settings"]["editor"]["tabSize"], 2);
}

TEST_F(Settings, TheFilesSectionIsReadOverItsDefaults) {
    auto hub = windows::settings_hub(state_.editor_settings, ctx_);
    ASSERT_TRUE(hub);
    auto view = windows::load_settings_for_thread(**hub, std::nullopt);
    const auto defaults = view["defaults"]["files"];
    EXPECT_EQ(defaults["exclude"], json::parse(R"(["**/.git","**/node_modules","**/target"])"));
    EXPECT_EQ(defaults["ignoredNames"].size(), 17u);
    EXPECT_EQ(defaults["localHistoryDays"], 5);
    // Nothing is stored yet, so the effective section is equal to its defaults.
    EXPECT_EQ(view["settings"]["files"], defaults);

    // An empty list is a value, not an unset key. It replaces the default list as a whole instead
    // of being merged with it, while the other keys of the section keep their defaults.
    ASSERT_TRUE(windows::set_setting_for_thread(**hub, std::nullopt, windows::SettingsScope::global,
                                                "files.exclude", json::array()));
    auto only_exclude = windows::load_settings_for_thread(**hub, std::nullopt)["settings"]["files"];
    EXPECT_EQ(only_exclude["exclude"], json::array());
    EXPECT_EQ(only_exclude["autoSave"], true);
    EXPECT_EQ(only_exclude["localHistoryMaxMb"], 512);

    // A value the section cannot read is refused, and the layer stays as it was.
    const auto before = read_file((*hub)->files->global_path());
    // 4294967296 is 2^32 and does not fit an unsigned 32-bit number. The value is checked against
    // the section before the file is touched, so the text of the layer stays identical.
    auto refused = windows::set_setting_for_thread(**hub, std::nullopt, windows::SettingsScope::global,
                                                   "files.localHistoryDays", 4294967296LL);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "editorSettingsInvalid");
    EXPECT_TRUE(refused.error().message().starts_with("files.localHistoryDays: invalid value: "))
        << refused.error().message();
    EXPECT_EQ(read_file((*hub)->files->global_path()), before);
    EXPECT_EQ(windows::load_settings_for_thread(**hub, std::nullopt)["settings"]["files"], only_exclude);
}

TEST_F(Settings, TheWorkbenchSectionsAreReadByTheirRecords) {
    auto hub = windows::settings_hub(state_.editor_settings, ctx_);
    ASSERT_TRUE(hub);
    const auto defaults = windows::load_settings_for_thread(**hub, std::nullopt)["defaults"];
    for (const char* section : {"general", "appearance", "files", "notifications", "projectStructure", "vcs",
                                "inspections", "spelling", "terminal", "github"})
        EXPECT_TRUE(defaults.contains(section)) << section;
    EXPECT_EQ(defaults["general"]["openProjectIn"], "ask");
    EXPECT_EQ(defaults["vcs"]["git"]["protectedBranches"], "master; main");

    // A value is read over its record's default; one the record cannot read is refused.
    ASSERT_TRUE(windows::set_setting_for_thread(**hub, std::nullopt, windows::SettingsScope::global,
                                                "terminal.cursorShape", "Vertical"));
    // 49 is just below the lowest accepted zoom; the zoom test stores 50 without trouble.
    EXPECT_FALSE(windows::set_setting_for_thread(**hub, std::nullopt, windows::SettingsScope::global,
                                                 "appearance.zoom", 49));
    const auto settings = windows::load_settings_for_thread(**hub, std::nullopt)["settings"];
    EXPECT_EQ(settings["terminal"]["cursorShape"], "Vertical");
    EXPECT_EQ(settings["terminal"]["tabName"], "Local");
    // The whole section is compared, so a refused zoom that still reached the layer would show up
    // here.
    EXPECT_EQ(settings["appearance"], defaults["appearance"]);
}

TEST_F(Settings, TheLanguageAndToolSectionsAreReadByTheirRecords) {
    auto hub = windows::settings_hub(state_.editor_settings, ctx_);
    ASSERT_TRUE(hub);
    const auto defaults = windows::load_settings_for_thread(**hub, std::nullopt)["defaults"];
    for (const char* section : {"proxy", "languages", "console", "debugger", "run", "externalTools", "tools",
                                "languageServers", "ssh", "deployment", "runTargets", "cmake"})
        EXPECT_TRUE(defaults.contains(section)) << section;
    EXPECT_EQ(defaults["proxy"]["port"], 80);
    // Null here means that no list was ever set, which is distinct from the empty list stored
    // below; a reader must keep the two apart.
    EXPECT_TRUE(defaults["cmake"]["profiles"].is_null());
    // This section is keyed by server name and starts empty. Setting any key under "rust" creates
    // that entry.
    EXPECT_EQ(defaults["languageServers"], json::object());

    // ASSERT_TRUE returns from the lambda only, so after a failed write the test carries on. A
    // braced list of pairs that start with a string becomes a JSON object.
    auto set = [&](std::string_view key, const json& value) {
        ASSERT_TRUE(
            windows::set_setting_for_thread(**hub, std::nullopt, windows::SettingsScope::global, key, value));
    };
    set("cmake.profiles", json::array());
    set("languageServers.rust.args", json::array());
    set("languageServers.rust.initializationOptions", {{"checkOnSave", {{"count", 3}}}});
    // The highest port is 65535, so 65536 is the first value that does not fit 16 bits.
    EXPECT_FALSE(windows::set_setting_for_thread(**hub, std::nullopt, windows::SettingsScope::global,
                                                 "proxy.port", 65536));
    const auto settings = windows::load_settings_for_thread(**hub, std::nullopt)["settings"];
    EXPECT_EQ(settings["cmake"]["profiles"], json::array());
    EXPECT_EQ(settings["languageServers"]["rust"]["args"], json::array());
    // Compared as text because JSON numbers 3 and 3.0 are equal by value; the text shows that the
    // integer came back as an integer.
    EXPECT_EQ(settings["languageServers"]["rust"]["initializationOptions"]["checkOnSave"]["count"].dump(),
              "3");
    // "enabled" was never set for this server, so the default of the entry's own record fills it
    // in.
    EXPECT_EQ(settings["languageServers"]["rust"]["enabled"], true);
    EXPECT_EQ(settings["proxy"], defaults["proxy"]);
}

}  // namespace
}  // namespace tarnwick::testing
