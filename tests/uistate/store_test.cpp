/*
 * Tests loading, saving and pruning of the interface state in `state.json`, inside a temporary
 * home. A save merges with the stored file: tabs of other threads stay, editors are replaced as a
 * whole, and the active thread changes only when the second argument is true. Loading answers the
 * default state when the file is missing or unreadable, and sets an unreadable one aside. Pruning
 * works on a state in memory and needs the ids of the threads to keep, while listed files are
 * looked up on disk.
 */
#include "uistate/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/folders.h"
#include "support/temp_home.h"

namespace tarnwick::uistate {
namespace {

using nlohmann::json;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;
using ::testing::AllOf;
using ::testing::HasSubstr;

class UiStateStore : public tarnwick::testing::TempHome {
protected:
    fs::path state_file() const { return data_dir() / "state.json"; }
    // Parses the file directly instead of calling load_ui_state, whose reader caps expanded lists
    // itself and would hide an uncapped save.
    json stored() const { return json::parse(read_file(state_file())); }
    // Creates the file as well as naming it, so that pruning finds it on disk.
    fs::path file(const std::string& name) {
        write_file(home() / "work" / name, "x");
        return home() / "work" / name;
    }
    std::string work() const { return (home() / "work").string(); }
};

// The active text serves as a mark that tells which save a stored record came from.
UiState with_tabs(const std::string& thread_id, const std::string& active = "a") {
    UiState state;
    state.tabs[thread_id] = ThreadTabs{.files = {}, .active = active};
    return state;
}

TEST_F(UiStateStore, WithoutAFileLoadingIsTheDefaultAndTheFirstSaveCreatesIt) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_ui_state(), UiState{});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Loading must not create the data folder; that is left to the first save.
    ASSERT_FALSE(fs::exists(data_dir()));

    ASSERT_TRUE(save_ui_state(UiState{}, true));
    EXPECT_EQ(read_file(state_file()), "{\n  \"panelSizes\": {},\n  \"tabs\": {}\n}");
}

TEST_F(UiStateStore, AnUnreadableFileIsSetAsideAndTheNextSaveStartsANewOne) {
    // Files set aside pile up over the rounds, so the count must grow by one each time. A
    // set-aside name used twice would overwrite an earlier copy and fail the check.
    int round = 0;
    for (std::string_view content : {"", "[]", "{} trailing", "{\"tabs\":null}"}) {
        ++round;
        write_file(state_file(), content);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load_ui_state(), UiState{}) << content;
        EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                    AllOf(HasSubstr("[uistate] " + state_file().string() + " could not be read ("),
                          HasSubstr("; it was set aside as " + state_file().filename().string() + ".broken-"),
                          HasSubstr(", starting fresh")))
            << content;
        EXPECT_FALSE(fs::exists(state_file())) << content;
        std::vector<std::string> aside;
        for (const auto& entry : fs::directory_iterator(state_file().parent_path()))
            if (entry.path().filename().string().find(".broken-") != std::string::npos)
                aside.push_back(read_file(entry.path()));
        EXPECT_EQ(aside.size(), static_cast<std::size_t>(round)) << content;
        // Folder iteration has no fixed order, so the content is searched for among all the
        // copies.
        EXPECT_NE(std::find(aside.begin(), aside.end(), std::string(content)), aside.end()) << content;

        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(save_ui_state(with_tabs("t"), true));
        ::testing::internal::GetCapturedStderr();
        // The new file holds just the saved state, with nothing taken over from the broken one.
        EXPECT_EQ(load_ui_state(), with_tabs("t")) << content;
    }
}

TEST_F(UiStateStore, TheStoredActiveThreadStaysUnlessTheSaveWritesIt) {
    UiState state;
    state.active_thread = "t1";
    ASSERT_TRUE(save_ui_state(state, true));

    // With false, the stored `t1` survives both a state without an active thread and, below, one
    // that names `t2`.
    ASSERT_TRUE(save_ui_state(UiState{}, false));
    EXPECT_EQ(load_ui_state().active_thread, "t1");
    state.active_thread = "t2";
    ASSERT_TRUE(save_ui_state(state, false));
    EXPECT_EQ(load_ui_state().active_thread, "t1");

    // With true, a state without an active thread clears the stored one, and the member disappears
    // from the file.
    ASSERT_TRUE(save_ui_state(UiState{}, true));
    EXPECT_FALSE(stored().contains("activeThread"));
}

TEST_F(UiStateStore, TabsOfOtherThreadsStayWhileEditorsAreTheLastSaves) {
    UiState first = with_tabs("t1", "one");
    first.editors["t1"] = json{{"layout", nullptr}};
    ASSERT_TRUE(save_ui_state(first, true));
    UiState second = with_tabs("t2", "two");
    // `t1` is in the stored file and in this save; the saved record wins, so `one again` replaces
    // `one`.
    second.tabs["t1"] = ThreadTabs{.files = {}, .active = "one again"};
    second.editors["t2"] = json::object();
    ASSERT_TRUE(save_ui_state(second, true));

    const auto state = load_ui_state();
    EXPECT_EQ(state.tabs.at("t1").active, "one again");
    EXPECT_EQ(state.tabs.at("t2").active, "two");
    // Editors are not merged by thread: `t1` had a layout in the first save and loses it because
    // the second does not carry it.
    ASSERT_EQ(state.editors.size(), 1u);
    EXPECT_TRUE(state.editors.contains("t2"));
}

TEST_F(UiStateStore, AnExpandedListIsWrittenCappedWhileTheCallersStateKeepsItAll) {
    UiState state;
    state.project_tree.expanded["root"] = std::vector<std::string>(3500, "node");
    state.project_tree.expanded["short"] = std::vector<std::string>(3000, "node");
    ASSERT_TRUE(save_ui_state(state, true));
    // The cap is applied to what is written and not to the caller's state, so a window keeps its
    // full list after saving.
    EXPECT_EQ(state.project_tree.expanded.at("root").size(), 3500u);
    EXPECT_EQ(stored()["projectTree"]["expanded"]["root"].size(), 3000u);
    EXPECT_EQ(stored()["projectTree"]["expanded"]["short"].size(), 3000u);
}

TEST_F(UiStateStore, AFailedReplaceLeavesNoTemporaryFileAndTheOldTargetAsItWas) {
    // A folder in the file's place cannot be renamed over.
    fs::create_directories(state_file() / "inside");
    auto saved = save_ui_state(with_tabs("t"), true);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), ErrorKind::io_error);
    EXPECT_THAT(saved.error().message(), HasSubstr("io error: "));
    EXPECT_TRUE(fs::is_directory(state_file() / "inside"));
    // Neither a temporary file nor a copy set aside may remain next to the folder.
    for (const auto& entry : fs::directory_iterator(data_dir()))
        EXPECT_EQ(entry.path().filename(), "state.json") << entry.path();
}

TEST_F(UiStateStore, TwoWindowsSavingAtOnceKeepEveryThreadsTabs) {
    constexpr int kSaves = 50;
    auto window = [](std::string prefix) {
        for (int i = 0; i < kSaves; ++i) {
            UiState state = with_tabs(prefix + std::to_string(i));
            state.editors[prefix] = json{{"saved", i}};
            // Each save reads the stored tabs and writes them back with its own added. If two
            // saves overlapped in that step, the later write would drop the other's tab.
            ASSERT_TRUE(save_ui_state(state, true));
            // A load beside the saves always finds a whole file.
            EXPECT_TRUE(ui_state_from_json_text(read_file(*app::ui_state_path())));
        }
    };
    std::thread left(window, "left-");
    std::thread right(window, "right-");
    left.join();
    right.join();

    const auto text = read_file(state_file());
    auto state = ui_state_from_json_text(text);
    ASSERT_TRUE(state) << text;
    // Two threads with 50 distinct names each must leave 100 records. Editors are not counted,
    // since they follow the last save alone.
    ASSERT_EQ(state->tabs.size(), 2u * kSaves);
    for (int i = 0; i < kSaves; ++i) {
        EXPECT_TRUE(state->tabs.contains("left-" + std::to_string(i))) << i;
        EXPECT_TRUE(state->tabs.contains("right-" + std::to_string(i))) << i;
    }
}

TEST_F(UiStateStore, PruningDropsWhatBelongsToGoneThreadsAndFiles) {
    const auto kept = file("kept.txt");
    UiState state;
    state.active_thread = "gone";
    // Joined to the root, the empty path would name the work folder itself, which exists, yet the
    // entry must still go.
    state.tabs["t"] = ThreadTabs{.files = {{work(), "kept.txt"}, {work(), "missing.txt"}, {work(), ""}},
                                 .active = work() + " missing.txt"};
    state.tabs["gone"] = ThreadTabs{};
    state.editors["gone"] = json::object();
    // The layout mixes real tabs with entries that lack a text root or path. Those cannot be
    // looked up on disk, so they must stay as they are. Groups are nested under `first` and
    // `second` to show that the walk goes down more than one level.
    state.editors["t"] = json::parse(R"({"layout": {"tabs": [
        {"root": ")" + work() + R"(", "path": "kept.txt"}, {"root": ")" +
                                     work() + R"(", "path": "missing.txt"},
        {"path": "missing.txt"}, "not an object", {"root": 1, "path": "missing.txt"}],
      "first": {"tabs": [{"root": ")" +
                                     work() + R"(", "path": "missing.txt", "x": 1}],
                "second": {"tabs": [{"root": ")" +
                                     work() + R"(", "path": "gone-too"}]}},
      "second": {"tabs": "not a list"}},
      "other": {"tabs": [{"root": "/", "path": "missing"}]}})");
    state.editors["u"] = json::array();

    auto pruned = prune_ui_state(state, {"t", "u"});
    // The active thread was `gone`, which is not among the ids passed in, so it is cleared.
    EXPECT_FALSE(pruned.active_thread);
    ASSERT_EQ(pruned.tabs.size(), 1u);
    EXPECT_EQ(pruned.tabs.at("t").files, (std::vector<OpenFile>{{work(), "kept.txt"}}));
    // The active tab is left alone although its file was just dropped from the list, so it can
    // name a tab that is no longer there.
    EXPECT_EQ(pruned.tabs.at("t").active, work() + " missing.txt");
    EXPECT_FALSE(pruned.editors.contains("gone"));
    // An editor value that is not an object has no layout to walk and is kept unchanged.
    EXPECT_EQ(pruned.editors.at("u"), json::array());
    const auto& layout = pruned.editors.at("t")["layout"];
    // Of five entries only the one with a text root and path and no file behind it is removed; the
    // order of the others stays.
    EXPECT_EQ(layout["tabs"], json::parse(R"([{"root": ")" + work() + R"(", "path": "kept.txt"},
        {"path": "missing.txt"}, "not an object", {"root": 1, "path": "missing.txt"}])"));
    // A group that loses its last tab stays in the tree with an empty list.
    EXPECT_EQ(layout["first"]["tabs"], json::array());
    EXPECT_EQ(layout["first"]["second"]["tabs"], json::array());
    EXPECT_EQ(layout["second"]["tabs"], "not a list");
    // Only the tree under `layout` is walked.
    EXPECT_EQ(pruned.editors.at("t")["other"]["tabs"].size(), 1u);

    // The same state is used again, so the first call must have left it unchanged. Without any
    // thread to keep, all tabs and editors go.
    auto emptied = prune_ui_state(state, {});
    EXPECT_TRUE(emptied.tabs.empty());
    EXPECT_TRUE(emptied.editors.empty());
    EXPECT_FALSE(emptied.active_thread);
}

}  // namespace
}  // namespace tarnwick::uistate
