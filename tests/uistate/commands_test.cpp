/*
 * Drives the load and save of window UI state from end to end, and checks both the JSON answers
 * and what lands on disk. Most tests send commands through a shared dispatcher fixture that starts
 * with three thread files and two windows bound to projects. A save's active thread goes to the
 * shared state file or to the window's project, so many tests save through one window and then
 * read the other place. The concurrency test and the last fixture call the save function directly,
 * the latter with a hand-built context that counts the hand-overs of file defaults.
 */
#include "uistate/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "app/app_fixture.h"
#include "projects/state_store.h"
#include "support/dispatcher.h"
#include "support/temp_home.h"
#include "threads/catalog.h"
#include "uistate/store.h"

namespace tarnwick::uistate {
namespace {

using nlohmann::json;
using tarnwick::testing::KeptReply;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;
using ::testing::HasSubstr;

// The two commands through the real dispatcher, with real thread files, project states and the
// UI-state file on a temporary home. `main` shows no project; `project-1` shows project `p`.
class UiStateCommands : public tarnwick::testing::Dispatching<tarnwick::testing::TempHome> {
protected:
    UiStateCommands() {
        threads({"t1", "t2", "t3"});
        EXPECT_TRUE(state_.windows.set_window_content("project-1", "p").has_value());
        // No state is ever stored for `bare`, which makes `project-2` the window whose project has
        // nowhere to keep an active thread.
        EXPECT_TRUE(state_.windows.set_window_content("project-2", "bare").has_value());
    }

    // Replaces the whole set of threads: the folder is removed first, so `threads({"t1"})` also
    // deletes `t2` and `t3`. The catalog snapshot comes last because it has to follow the new
    // files.
    void threads(std::initializer_list<std::string> ids) {
        fs::remove_all(quorrel_home() / "threads");
        for (const auto& id : ids) {
            write_file(
                quorrel_home() / "threads" / (id + ".json"),
                R"({"id": ")" + id +
                    R"(", "name": "n", "roots": [], "agentProfileId": "a", "createdAt": "2024-01-01T00:00:00Z"})");
        }
        ASSERT_TRUE(threads::thread_catalog_snapshot(state_.threads, quorrel_home() / "threads"));
    }
    // Stores a state for the project, with or without an active thread. Tests that expect a
    // project to remember its thread must call this first; the constructor stores none.
    void project_state(const std::string& id, std::optional<std::string> active_thread) {
        projects::MachineState state;
        state.id = id;
        state.root = (home() / id).string();
        state.active_thread = std::move(active_thread);
        ASSERT_TRUE(projects::save_project_state(state));
    }

    KeptReply::Answer answer(std::string cmd, std::string label, json args = json::object()) {
        return tarnwick::testing::dispatch_and_wait(app_, std::move(cmd), std::move(label), std::move(args));
    }
    // Uses EXPECT because gtest's ASSERT macros only work in functions returning void. After a
    // failure the text is still parsed, and parsing throws if it is not JSON.
    json load(const std::string& label) {
        auto got = answer("ui_state_load", label);
        EXPECT_TRUE(got.ok) << got.json_text;
        return json::parse(got.json_text);
    }
    // Wraps the state in the `state` argument the command expects. A successful save answers the
    // JSON text `null`.
    void save(const std::string& label, const json& state) {
        auto got = answer("ui_state_save", label, {{"state", state}});
        EXPECT_TRUE(got.ok) << got.json_text;
        EXPECT_EQ(got.json_text, "null");
    }
    fs::path state_file() const { return data_dir() / "state.json"; }
};

TEST_F(UiStateCommands, AnEmptyStateIsAnsweredCompactly) {
    auto got = answer("ui_state_load", "main");
    ASSERT_TRUE(got.ok);
    // Compares the raw text, so it also fixes the absence of whitespace, the order of the members
    // and that both are present even when empty.
    EXPECT_EQ(got.json_text, R"({"panelSizes":{},"tabs":{}})");
}

TEST_F(UiStateCommands, AWindowWithoutAProjectTakesTheFilesActiveThreadWhileItExists) {
    save("main", {{"activeThread", "t2"}});
    EXPECT_EQ(load("main")["activeThread"], "t2");
    // A label the registry does not hold is a window without a project.
    EXPECT_EQ(load("project-9")["activeThread"], "t2");
    // The file still names `t2`, but that thread no longer exists, so the answer must drop the
    // member.
    threads({"t1"});
    EXPECT_FALSE(load("main").contains("activeThread"));
}

TEST_F(UiStateCommands, AProjectWindowKeepsItsActiveThreadWithTheProject) {
    save("main", {{"activeThread", "t1"}});
    project_state("p", "t2");
    EXPECT_EQ(load("project-1")["activeThread"], "t2");

    // The save through the project window must change only `p`. The file keeps `t1`, which `main`
    // saved earlier.
    save("project-1", {{"activeThread", "t3"}});
    EXPECT_EQ(load("project-1")["activeThread"], "t3");
    EXPECT_EQ(load("main")["activeThread"], "t1");
    EXPECT_EQ(projects::load_project_state("p").value()->active_thread, "t3");
    EXPECT_EQ(json::parse(read_file(state_file()))["activeThread"], "t1");

    // A state without `activeThread` means "none": it clears the project's stored `t3` instead of
    // leaving it in place.
    save("project-1", json::object());
    EXPECT_FALSE(load("project-1").contains("activeThread"));
    EXPECT_FALSE(projects::load_project_state("p").value()->active_thread);
}

TEST_F(UiStateCommands, AProjectWithoutAStoredStateKeepsNoActiveThread) {
    save("main", {{"activeThread", "t1"}});
    EXPECT_FALSE(load("project-2").contains("activeThread"));
    // The save succeeds yet drops the thread. It must neither create a state for `bare` nor fall
    // back to the file, where `main` keeps `t1`.
    save("project-2", {{"activeThread", "t2"}});
    EXPECT_FALSE(load("project-2").contains("activeThread"));
    EXPECT_FALSE(fs::exists(projects::project_state_path("bare").value()));
    EXPECT_EQ(load("main")["activeThread"], "t1");
}

TEST_F(UiStateCommands, AnUnreadableProjectStateIsLoggedAndGivesNoActiveThread) {
    save("main", {{"activeThread", "t1"}});
    fs::create_directories(projects::project_state_path("p").value());  // a folder cannot be read as a file
    ::testing::internal::CaptureStderr();
    auto state = load("project-1");
    const auto logged = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(state.contains("activeThread"));
    EXPECT_THAT(logged, HasSubstr("[uistate] the active thread of 'p' is unreadable: "));
    // Saving through that window answers the failure and writes nothing.
    auto saved = answer("ui_state_save", "project-1", {{"state", {{"activeThread", "t2"}, {"x", 1}}}});
    EXPECT_FALSE(saved.ok);
    // `x` has nothing to do with the project, so its absence shows that the shared file was not
    // partly written either.
    EXPECT_FALSE(json::parse(read_file(state_file())).contains("x"));
}

TEST_F(UiStateCommands, ADeletedThreadIsLeftOutOfTheAnswerButStaysInTheFile) {
    save("main",
         {{"tabs", {{"t1", {{"files", json::array()}}}, {"t3", {{"files", json::array()}, {"active", "x"}}}}},
          {"editors", {{"t3", {{"focus", "g1"}}}}}});
    threads({"t1"});
    auto state = load("main");
    // `t1` was saved without `active`, and the answer fills it in as null.
    EXPECT_EQ(state["tabs"], json({{"t1", {{"files", json::array()}, {"active", nullptr}}}}));
    // `t3` was the only entry under `editors`, so the whole member goes once it is filtered out.
    EXPECT_FALSE(state.contains("editors"));
    auto stored = json::parse(read_file(state_file()));
    EXPECT_TRUE(stored["tabs"].contains("t3"));
    EXPECT_TRUE(stored["editors"].contains("t3"));
}

TEST_F(UiStateCommands, AnOldTabListIsAnsweredAsALayoutAndTheFileHoldsIt) {
    write_file(home() / "work" / "a.txt", "a");
    const auto root = (home() / "work").string();
    write_file(state_file(),
               R"({"tabs": {"t1": {"files": [{"root": ")" + root + R"(", "path": "a.txt"}]}}})");
    auto state = load("main");
    // The active entry is named by root and path joined with a space.
    EXPECT_EQ(state["editors"]["t1"]["layout"]["active"], root + " a.txt");
    EXPECT_EQ(state["tabs"]["t1"]["files"], json::array());
    // No save has run, so the load itself wrote the converted form back: the editors are stored
    // and the old file list is emptied.
    auto stored = json::parse(read_file(state_file()));
    EXPECT_EQ(stored["editors"], state["editors"]);
    EXPECT_EQ(stored["tabs"]["t1"]["files"], json::array());
}

TEST_F(UiStateCommands, AStateThatDoesNotReadIsRefusedBeforeAnythingRuns) {
    // In turn: a member of the wrong type, no `state` at all, and a `state` that is not an object.
    for (const json& args :
         {json{{"state", {{"panelSizes", nullptr}}}}, json::object(), json{{"state", 5}}}) {
        auto got = answer("ui_state_save", "main", args);
        EXPECT_FALSE(got.ok);
        EXPECT_THAT(got.json_text, HasSubstr("invalid args `state` for command `ui_state_save`: ")) << args;
    }
    EXPECT_FALSE(fs::exists(state_file()));
}

TEST_F(UiStateCommands, UnknownMembersSurviveASaveAndALoad) {
    save("main", {{"toolWindows", {{"appearance", {{"bars", true}}}}}, {"mcp", {{"enabled", false}}}});
    // Known members come first, then the unknown ones in key order, so `mcp` precedes
    // `toolWindows` although it was saved second.
    EXPECT_EQ(
        answer("ui_state_load", "main").json_text,
        R"({"panelSizes":{},"tabs":{},"mcp":{"enabled":false},"toolWindows":{"appearance":{"bars":true}}})");
}

// Each save carries a single tab entry under a new key, such as `main-0` or `project-0`. All 2 *
// 50 = 100 survive only if a save merges into the stored tabs and no concurrent save overwrites
// another.
TEST_F(UiStateCommands, TwoWindowsSavingAtOnceKeepBothWindowsTabs) {
    constexpr int kSaves = 50;
    auto window = [this](std::string label, std::string prefix) {
        for (int i = 0; i < kSaves; ++i) {
            UiState state;
            state.active_thread = prefix;
            state.tabs[prefix + std::to_string(i)] = ThreadTabs{.files = {}, .active = label};
            ASSERT_TRUE(save_window_ui_state(app_.areas.uistate, label, state));
        }
    };
    // The state must exist before the threads start, because a project without one keeps no active
    // thread.
    project_state("p", std::nullopt);
    std::thread main_window(window, "main", "main-");
    std::thread project_window(window, "project-1", "project-");
    main_window.join();
    project_window.join();

    auto stored = ui_state_from_json_text(read_file(state_file()));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->tabs.size(), 2u * kSaves);
    for (int i = 0; i < kSaves; ++i) {
        EXPECT_EQ(stored->tabs.at("main-" + std::to_string(i)).active, "main");
        EXPECT_EQ(stored->tabs.at("project-" + std::to_string(i)).active, "project-1");
    }
    // The file keeps the active thread of the window without a project; the project keeps its own.
    EXPECT_EQ(stored->active_thread, "main-");
    EXPECT_EQ(projects::load_project_state("p").value()->active_thread, "project-");
}

}  // namespace
}  // namespace tarnwick::uistate

namespace tarnwick::uistate {
namespace {

// The hand-over of file defaults follows the active thread: once per change, in either kind of window.
class FileDefaultsHandOver : public UiStateCommands {
protected:
    // Builds a context without the dispatcher. Only `project-1` maps to a project; any other label
    // is a successful lookup with no project. The hand-over callback captures the fixture, so the
    // context must not outlive the test.
    Context context() {
        return {.projects = state_.projects,
                .threads = state_.threads,
                .window_project = [](std::string_view label) -> Result<std::optional<std::string>> {
                    if (label == "project-1") return std::optional<std::string>("p");
                    return std::optional<std::string>();
                },
                .hand_over_file_defaults = [this]() -> Result<void> {
                    // Counts before the failure check, so failed attempts are included.
                    ++handed_;
                    if (fail_) return std::unexpected(errors::io_error("no settings"));
                    return {};
                }};
    }
    UiState with_thread(std::optional<std::string> id) {
        UiState state;
        state.active_thread = std::move(id);
        return state;
    }
    int handed_ = 0;
    bool fail_ = false;
};

TEST_F(FileDefaultsHandOver, OnlyWhenTheActiveThreadChanges) {
    Context ctx = context();
    project_state("p", "t1");
    struct Step {
        std::string label;
        std::optional<std::string> thread;
        int handed;
    };
    // `handed` is the running total after each row, so the order matters. `main` goes none, t1,
    // t1, t2, none, which is three changes. `project-1` then starts from the stored `t1`, so
    // saving `t1` leaves the total at 3: the comparison is with the project's thread, not the
    // file's. `t2` and none bring it to 5, and repeating none adds nothing.
    const Step steps[] = {
        {"main", "t1", 1},
        {"main", "t1", 1},
        {"main", "t2", 2},
        {"main", std::nullopt, 3},
        {"project-1", "t1", 3},
        {"project-1", "t1", 3},
        {"project-1", "t2", 4},
        {"project-1", std::nullopt, 5},
        {"project-1", std::nullopt, 5},
    };
    for (const Step& step : steps) {
        // Stops at the first failed save, since later totals build on it.
        ASSERT_TRUE(save_window_ui_state(ctx, step.label, with_thread(step.thread)));
        EXPECT_EQ(handed_, step.handed) << step.label << " " << step.thread.value_or("none");
    }
    EXPECT_FALSE(projects::load_project_state("p").value()->active_thread);
}

TEST_F(FileDefaultsHandOver, AFailedHandOverIsLoggedAndTheSaveStillSucceeds) {
    Context ctx = context();
    fail_ = true;
    project_state("p", "t1");
    // Both saves change the active thread, none to `t3` and `t1` to `t2`, so each attempts a
    // hand-over. The new values must stay stored although both attempts fail.
    EXPECT_TRUE(save_window_ui_state(ctx, "main", with_thread("t3")));
    EXPECT_TRUE(save_window_ui_state(ctx, "project-1", with_thread("t2")));
    EXPECT_EQ(handed_, 2);
    EXPECT_EQ(load_ui_state().active_thread, "t3");
    EXPECT_EQ(projects::load_project_state("p").value()->active_thread, "t2");
}

}  // namespace
}  // namespace tarnwick::uistate
