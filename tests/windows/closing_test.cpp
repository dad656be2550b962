// Closing windows and projects, destroyed windows, unsaved flags and leaving the application, over a
// loopback shell whose windows are recorded as expected.
#include <gtest/gtest.h>

#include "fixture.h"
#include "windows/closing.h"
#include "windows/owned_settings_window.h"

namespace tarnwick::testing {
namespace {

using ::testing::ElementsAre;

// Runs the closing functions against two separate records of the same windows: the registry, read
// by labels() and shown(), and the loopback shell, read by shell_.window_labels(). The fixture's
// open() fills both, except that a label starting with "settings-" gets a shell window only. A
// test then calls a function from windows and checks that the records still agree, or that a
// refusal left them alone. Project state is a third record, kept on disk and loaded again by
// stored(), so closing a project has to show up there too.
class Closing : public WindowsTest {};

TEST_F(Closing, TheLastWindowIsNeverClosedHere) {
    open("main");
    // The refusal must not depend on confirm, so both values are tried; being the only window is
    // reason enough.
    for (bool confirm : {false, true}) {
        auto closed = windows::close_window(ctx_, "main", confirm);
        ASSERT_FALSE(closed);
        EXPECT_EQ(closed.error().kind_name(), "lastWindow");
    }
    EXPECT_EQ(labels(), std::vector<std::string>{"main"});
    EXPECT_THAT(shell_.window_labels(), ElementsAre("main"));
}

TEST_F(Closing, ClosingAProjectWindowDestroysItAndRevealsTheSpare) {
    const std::string id = project("alpha");
    open("main");
    open("project-1", id);
    ASSERT_TRUE(windows::close_window(ctx_, "project-1", false));
    // project() saved this state with open = true, so false here comes from the close.
    EXPECT_FALSE(stored(id).open);
    EXPECT_EQ(labels(), std::vector<std::string>{"main"});
    EXPECT_THAT(shell_.window_labels(), ElementsAre("main"));
}

TEST_F(Closing, BothShowingProjectsTheWindowIsForcedAway) {
    const std::string a = project("alpha");
    const std::string b = project("beta");
    open("main", a);
    open("project-1", b);
    // Neither window is empty, so there is no spare to fall back on. project-1 can still go
    // because main remains, and main must keep alpha.
    ASSERT_TRUE(windows::close_window(ctx_, "project-1", false));
    EXPECT_FALSE(stored(b).open);
    EXPECT_TRUE(stored(a).open);
    EXPECT_EQ(labels(), std::vector<std::string>{"main"});
    EXPECT_EQ(shown("main"), a);
    EXPECT_THAT(shell_.window_labels(), ElementsAre("main"));
}

TEST_F(Closing, ReleaseWithoutForceKeepsTheOnlyEmptyWindow) {
    const std::string a = project("alpha");
    const std::string b = project("beta");
    open("main", a);
    open("project-1", b);
    // From a window showing a project of its own, with no empty window anywhere.
    ASSERT_TRUE(windows::project_close(ctx_, "main", b, false));
    // project-1 gave up beta but stays: main still shows alpha, so project-1 is now the only empty
    // window and the close was not forced.
    EXPECT_EQ(labels(), (std::vector<std::string>{"main", "project-1"}));
    EXPECT_EQ(shown("project-1"), std::nullopt);
    EXPECT_THAT(shell_.window_labels(), ElementsAre("main", "project-1"));

    // From main, now empty itself after its project closes: project-1 is the spare it keeps.
    auto spare = windows::release_window(ctx_, "main", false);
    ASSERT_TRUE(spare);
    // The answer names the empty window that stays, not the released one.
    EXPECT_EQ(*spare, "project-1");
    EXPECT_EQ(labels(), std::vector<std::string>{"project-1"});
}

TEST_F(Closing, ProjectCloseFromAnEmptyMainDestroysTheProjectWindow) {
    const std::string b = project("beta");
    open("main");
    open("project-1", b);
    // Main is empty this time, so project-1 would not be the only empty window after giving up
    // beta, and the same unforced call removes it.
    ASSERT_TRUE(windows::project_close(ctx_, "main", b, false));
    EXPECT_EQ(labels(), std::vector<std::string>{"main"});
    EXPECT_THAT(shell_.window_labels(), ElementsAre("main"));
    EXPECT_FALSE(stored(b).open);
}

TEST_F(Closing, ProjectCloseFromAnUnknownWindowFails) {
    const std::string b = project("beta");
    // No window was opened, so the caller has no registry entry. The call has to fail before it
    // touches the project, which is why beta is still stored as open.
    auto closed = windows::project_close(ctx_, "settings-main", b, false);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().kind_name(), "windowFailed");
    EXPECT_TRUE(stored(b).open);
}

TEST_F(Closing, AppExitAnswersUnsavedElsewhereAndRevealsThatWindow) {
    const std::string b = project("beta");
    open("main");
    open("project-1", b);
    ASSERT_TRUE(windows::window_set_unsaved(ctx_, "project-1", true));
    auto exited = windows::exit_unless_unsaved_elsewhere(ctx_, "main");
    ASSERT_FALSE(exited);
    EXPECT_EQ(exited.error().kind_name(), "unsavedElsewhere");
    // The error carries both the window's label and its project's id, so the caller can tell where
    // the unsaved work is.
    EXPECT_EQ(exited.error().data(), (nlohmann::json{{"label", "project-1"}, {"id", b}}));
    // Revealing is all the loopback shell can do; the application still runs: nothing asked it to end.
    shell_.post_to_main([this] { shell_.exit(7); });
    // The 7 differs from the 0 that a granted exit gives in the next test, so it shows that the
    // posted task ended the loop.
    EXPECT_EQ(shell_.run(), 7);
}

TEST_F(Closing, AppExitIgnoresTheCallersOwnFlag) {
    open("main");
    ASSERT_TRUE(windows::window_set_unsaved(ctx_, "main", true));
    ASSERT_TRUE(windows::exit_unless_unsaved_elsewhere(ctx_, "main"));
    // Nothing is posted here, so run() returning at all shows that the exit was already requested.
    EXPECT_EQ(shell_.run(), 0);
}

TEST_F(Closing, UnsavedFlagsOfSettingsAndUnknownWindows) {
    // Accepted although settings-main has no registry entry, whereas project-4 without an entry is
    // an error.
    EXPECT_TRUE(windows::window_set_unsaved(ctx_, "settings-main", true));
    auto unknown = windows::window_set_unsaved(ctx_, "project-4", true);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind_name(), "windowFailed");
}

TEST_F(Closing, AWindowTheSystemDestroyedLeavesWithItsSettingsWindow) {
    open("main");
    open("project-1", std::nullopt);
    open("settings-project-1");
    // open() records nothing about who owns a settings window, so the map entry that ties it to
    // project-1 is made by hand.
    ASSERT_TRUE(state_.settings_windows.with_windows([](windows::SettingsWindowMap& map) {
        map["settings-project-1"] = {.launch = {.owner = "project-1"}};
    }));

    ASSERT_TRUE(shell_.close_window("project-1"));  // as if the user closed it
    windows::on_window_destroyed(ctx_, {shell::WindowEvent::Kind::destroyed, "project-1"});
    EXPECT_EQ(labels(), std::vector<std::string>{"main"});
    EXPECT_THAT(shell_.window_labels(), ElementsAre("main"));  // its settings window went too

    // The settings window's own event follows its owner's; after it, the settings map must hold no
    // entry for that label.
    windows::on_window_destroyed(ctx_, {shell::WindowEvent::Kind::destroyed, "settings-project-1"});
    EXPECT_FALSE(state_.settings_windows.entry("settings-project-1"));
    // Other events change nothing.
    windows::on_window_destroyed(ctx_, {shell::WindowEvent::Kind::created, "main"});
    EXPECT_EQ(labels(), std::vector<std::string>{"main"});
}

TEST(OwnedSettingsWindow, GoesWithItsOwner) {
    shell::http::LoopbackShell shell;
    ASSERT_TRUE(shell.create_window({.label = "main"}));
    ASSERT_TRUE(shell.create_window({.label = "settings-main"}));
    ASSERT_TRUE(shell.create_window({.label = "settings-project-1"}));
    // Only the shell and the owner's label are passed, so the match is by name: "main" selects
    // "settings-main" and leaves "settings-project-1".
    windows::close_owned_settings_window(shell, "main");
    EXPECT_THAT(shell.window_labels(), ElementsAre("main", "settings-project-1"));
    // With the settings window already gone, a repeated call must do nothing, and above all not
    // close the owner.
    windows::close_owned_settings_window(shell, "main");
    EXPECT_EQ(shell.window_labels().size(), 2u);
}

}  // namespace
}  // namespace tarnwick::testing
