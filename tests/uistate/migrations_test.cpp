/*
 * Checks how older interface state is carried over, in two independent parts. In the first,
 * `state.json` is written to a temporary home, loaded and given to migrate_thread_tabs, which
 * turns flat tab lists into editor layouts, leaves out files that are gone and saves the result.
 * In the second, move_tool_window_options passes stored tool window options on to the settings
 * through two callbacks, which Layer answers from memory. Failures in either part are logged to
 * stderr and a result is still returned, so the tests capture that stream.
 */
#include "uistate/migrations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_home.h"
#include "uistate/store.h"

namespace tarnwick::uistate {
namespace {

using nlohmann::json;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class TabMigration : public tarnwick::testing::TempHome {
protected:
    // Both files must exist on disk, because the migration keeps only listed files it can find.
    // `missing.txt` is not created, so it can stand for a deleted file.
    TabMigration() {
        write_file(work() / "a.txt", "a");
        write_file(work() / "b.txt", "b");
    }
    fs::path work() const { return home() / "work"; }
    std::string root() const { return work().string(); }
    fs::path state_file() const { return data_dir() / "state.json"; }
    // A stored file in the old layout, loaded as a window would load it.
    UiState stored_old_layout(const std::string& tabs_json) {
        // The argument is pasted in as it is, so it must be a complete JSON value. Roots are
        // pasted unescaped by the callers too, which works only while the home path holds no quote
        // or backslash.
        write_file(state_file(), R"({"tabs": )" + tabs_json + "}");
        return load_ui_state();
    }
};

TEST_F(TabMigration, AFlatTabListBecomesAOneGroupLayoutAndIsEmptied) {
    auto state = migrate_thread_tabs(stored_old_layout(R"({"t": {"files": [
        {"root": ")" + root() + R"(", "path": "a.txt"}, {"root": ")" +
                                                       root() + R"(", "path": "b.txt"}],
        "active": ")" + root() + R"( b.txt"}})"));

    // The whole list becomes one group `g1`, which also has the focus. A tab is identified by its
    // root, one space and its path, so `active` can be carried over unchanged.
    const json expected = {{"layout",
                            {{"kind", "group"},
                             {"id", "g1"},
                             {"active", root() + " b.txt"},
                             {"tabs", json::array({{{"root", root()}, {"path", "a.txt"}},
                                                   {{"root", root()}, {"path", "b.txt"}}})}}},
                           {"focus", "g1"}};
    EXPECT_EQ(state.editors.at("t"), expected);
    EXPECT_TRUE(state.tabs.at("t").files.empty());
    // Only the file list is emptied; the old record keeps its active tab.
    EXPECT_EQ(state.tabs.at("t").active, root() + " b.txt");

    // The file holds the new layout and the emptied list.
    const auto stored = load_ui_state();
    EXPECT_EQ(stored.editors.at("t"), expected);
    EXPECT_TRUE(stored.tabs.at("t").files.empty());
}

TEST_F(TabMigration, ActiveTabsAndSkippedThreads) {
    const auto file = [&](std::string_view path) {
        return R"({"root": ")" + root() + R"(", "path": ")" + std::string(path) + "\"}";
    };
    // `gone-active` lists missing, b and a in that order, so b is the first one left. `no-active`
    // falls back to its first file in the same way. The other two threads have no existing file
    // and get no layout.
    auto state = migrate_thread_tabs(
        stored_old_layout(R"({"gone-active": {"files": [)" + file("missing.txt") + "," + file("b.txt") + "," +
                          file("a.txt") + R"(], "active": ")" + root() + R"( missing.txt"},
            "no-active": {"files": [)" +
                          file("a.txt") + R"(]},
            "all-gone": {"files": [)" +
                          file("missing.txt") + R"(], "active": "x"},
            "empty": {"files": []}})"));
    // The active tab names a file that is gone: the first existing file is active.
    EXPECT_EQ(state.editors.at("gone-active")["layout"]["active"], root() + " b.txt");
    // Three files were listed and the missing one is left out of the layout.
    EXPECT_EQ(state.editors.at("gone-active")["layout"]["tabs"].size(), 2u);
    EXPECT_EQ(state.editors.at("no-active")["layout"]["active"], root() + " a.txt");
    EXPECT_FALSE(state.editors.contains("all-gone"));
    EXPECT_FALSE(state.editors.contains("empty"));
    // Every list is emptied once any thread was migrated.
    for (const auto& [thread_id, tabs] : state.tabs) EXPECT_TRUE(tabs.files.empty()) << thread_id;
    EXPECT_EQ(state.tabs.at("all-gone").active, "x");
}

TEST_F(TabMigration, AThreadWithALayoutKeepsItEvenWithFilesListed) {
    write_file(state_file(), R"({"tabs": {"t": {"files": [{"root": ")" + root() +
                                 R"(", "path": "a.txt"}]}}, "editors": {"t": {"mine": true}}})");
    auto state = load_ui_state();
    // `a.txt` exists, so the stored layout is the only reason to skip this thread. False means
    // that no layout was added.
    EXPECT_FALSE(tabs_to_editor_layouts(state));
    EXPECT_EQ(state.editors.at("t"), json({{"mine", true}}));
}

TEST_F(TabMigration, AFileWithNothingToMigrateIsNotWritten) {
    const std::string content = R"({"tabs": {"t": {"files": [{"root": "/nowhere", "path": "x"}]}}})";
    write_file(state_file(), content);
    const auto before = fs::last_write_time(state_file());
    auto state = migrate_thread_tabs(load_ui_state());
    // With no thread migrated the list keeps its entry, unlike `all-gone` above, which was emptied
    // because other threads in the same state were migrated.
    EXPECT_EQ(state.tabs.at("t").files.size(), 1u);
    EXPECT_EQ(read_file(state_file()), content);
    // The time is checked besides the content, since writing the same bytes again would pass the
    // comparison above.
    EXPECT_EQ(fs::last_write_time(state_file()), before);
}

TEST_F(TabMigration, AFailedSaveIsLoggedAndTheLayoutsAreAnsweredWithTheOldLists) {
    auto state = stored_old_layout(R"({"t": {"files": [{"root": ")" + root() + R"(", "path": "a.txt"}]}})");
    // The state is already loaded, so putting a non-empty folder in the file's place makes only
    // the save fail.
    fs::remove(state_file());
    fs::create_directories(state_file() / "blocked");
    ::testing::internal::CaptureStderr();
    auto migrated = migrate_thread_tabs(state);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("[uistate] the tabs could not be migrated, the old ones are kept: io error: "));
    EXPECT_TRUE(migrated.editors.contains("t"));
    // After a failed save the answer holds both forms: the new layout and the old list with its
    // one file.
    EXPECT_EQ(migrated.tabs.at("t").files.size(), 1u);
}

// The global editor settings layer held in memory.
struct Layer {
    bool usable = true;
    json content = json::object();
    // Accepted writes in call order; a refused one is not added. They do not change `content`, so
    // loading again still gives the settings as they were before.
    std::vector<std::pair<std::string, json>> writes;

    // Both callbacks capture `this`, so the Layer must outlive the returned access and stay where
    // it is.
    SettingsAccess access() {
        return {
            .load_global_layer =
                [this] {
                    return SettingsLayer{"/cfg/settings.toml", usable, content};
                },
            .write_setting = [this](const std::string& key, const json& value) -> std::optional<std::string> {
                // A returned text is a refusal with its reason, and nullopt is success. This one
                // key is refused so that a partly failing move can be tested.
                if (key == "appearance.widescreenToolWindows") return "read-only";
                writes.emplace_back(key, value);
                return std::nullopt;
            }};
    }
};

// `toolWindows` is not a known member of the state, so it is read through the JSON form, which
// keeps unknown members.
UiState with_tool_windows(const json& tool_windows) {
    return ui_state_from_json(json{{"toolWindows", tool_windows}}).value();
}

TEST(ToolWindowOptions, OnlyBooleansTheSettingsDoNotSetAreWritten) {
    Layer layer;
    auto written = move_tool_window_options(
        with_tool_windows({{"appearance", {{"bars", false}, {"names", "yes"}, {"badges", true}}}}),
        layer.access());
    // `names` holds a text instead of a boolean and is skipped. The answer lists the settings keys
    // that were written, not the stored option names.
    EXPECT_THAT(written, ElementsAre("appearance.showToolWindowBars", "appearance.showToolWindowBadges"));
    ASSERT_EQ(layer.writes.size(), 2u);
    // A stored false is passed on as a value and not taken for a missing option.
    EXPECT_EQ(layer.writes[0].second, false);

    Layer set_already;
    // The settings already hold true for this key, so the stored false must not replace it.
    set_already.content = {{"appearance", {{"showToolWindowBars", true}}}};
    EXPECT_TRUE(
        move_tool_window_options(with_tool_windows({{"appearance", {{"bars", false}}}}), set_already.access())
            .empty());
    EXPECT_TRUE(set_already.writes.empty());
}

TEST(ToolWindowOptions, NothingToPassOrNowhereToPassIt) {
    Layer layer;
    EXPECT_TRUE(move_tool_window_options(UiState{}, layer.access()).empty());
    // Here `appearance` is a text, so there are no options in it to look up.
    EXPECT_TRUE(
        move_tool_window_options(with_tool_windows({{"appearance", "bars"}}), layer.access()).empty());

    Layer unusable;
    unusable.usable = false;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(
        move_tool_window_options(with_tool_windows({{"appearance", {{"bars", true}}}}), unusable.access())
            .empty());
    EXPECT_THAT(
        ::testing::internal::GetCapturedStderr(),
        HasSubstr("[uistate] the tool window options are not passed: /cfg/settings.toml cannot be used"));
    EXPECT_TRUE(unusable.writes.empty());

    ::testing::internal::CaptureStderr();
    // The refused key is logged and left out of the answer, and the remaining option is still
    // written.
    auto written = move_tool_window_options(
        with_tool_windows({{"appearance", {{"widescreen", true}, {"bars", true}}}}), layer.access());
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("[uistate] appearance.widescreenToolWindows could not be written: read-only"));
    EXPECT_THAT(written, ElementsAre("appearance.showToolWindowBars"));
}

}  // namespace
}  // namespace tarnwick::uistate
