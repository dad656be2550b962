// Window creation, placement decisions and the start-up restore.
#include <gtest/gtest.h>

#include "fixture.h"
#include "windows/creation.h"
#include "windows/project_windows.h"
#include "windows/stored_ui_state.h"

namespace tarnwick::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Follows a project into a window in stages: decide_project_placement picks a placement from a
// snapshot alone, sync_project_windows carries one out on shell and registry, and
// open_project_from_window answers a whole request. The restore tests give stored projects to main
// first and then to numbered windows. Registry and shell are checked separately because a window
// can exist in one and not the other, and several tests set up that mismatch on purpose to see the
// registry entry dropped or another label used. Tests declared with plain TEST work on values only
// and need no temporary home.
class WindowCreation : public WindowsTest {};

TEST(WindowBackground, FollowsTheDarkThemeExactly) {
    EXPECT_EQ(windows::window_background_colour(std::nullopt, "dark"), "#191a1c");
    // The theme is compared with its case, so "Dark" counts as not dark and gets the light colour,
    // as a missing theme does.
    EXPECT_EQ(windows::window_background_colour(std::nullopt, "Dark"), "#ffffff");
    EXPECT_EQ(windows::window_background_colour(std::nullopt, std::nullopt), "#ffffff");
    // An explicit colour wins over the theme.
    EXPECT_EQ(windows::window_background_colour("#102030", "dark"), "#102030");
    EXPECT_EQ(shell::parse_colour("#191a1c"), (shell::Colour{0x19, 0x1a, 0x1c, 255}));
    // In the three-digit form each digit is doubled, so F becomes FF, or 255, in either case.
    // Alpha is 255 when the text gives none.
    EXPECT_EQ(shell::parse_colour("#FfF"), (shell::Colour{255, 255, 255, 255}));
    EXPECT_EQ(shell::parse_colour("191a1c"), std::nullopt);
    // One character that is not a hex digit rejects the whole text; there is no partial colour.
    EXPECT_EQ(shell::parse_colour("#19xa1c"), std::nullopt);
}

TEST(MonitorCentre, HalvesAndSaturates) {
    EXPECT_EQ(windows::monitor_centre({0, 0, 1920, 1080}), (std::pair<std::int32_t, std::int32_t>{960, 540}));
    // Odd sizes round down before the origin is added: -1920 + 1921 / 2 = -1920 + 960 = -960, and
    // 10 + 7 / 2 = 10 + 3 = 13.
    EXPECT_EQ(windows::monitor_centre({-1920, 10, 1921, 7}),
              (std::pair<std::int32_t, std::int32_t>{-960, 13}));
    // Both sums pass the 32-bit range: x would be INT32_MAX - 1 + 5. They must stop at INT32_MAX,
    // since wrapping round would give a negative position.
    EXPECT_EQ(windows::monitor_centre({INT32_MAX - 1, INT32_MAX, 10, UINT32_MAX}),
              (std::pair<std::int32_t, std::int32_t>{INT32_MAX, INT32_MAX}));
}

TEST_F(WindowCreation, StoredThemeComesFromTheUiStateFile) {
    EXPECT_EQ(windows::stored_theme(), std::nullopt);
    write_file(data_dir() / "state.json", R"({"activeThread":"t1","view":{"theme":"dark"}})");
    EXPECT_EQ(windows::stored_theme(), "dark");
    EXPECT_EQ(windows::stored_active_thread(), "t1");
    // Unreadable content counts as no stored theme, the same as the missing file at the start, and
    // is not an error.
    write_file(data_dir() / "state.json", "not json");
    EXPECT_EQ(windows::stored_theme(), std::nullopt);
}

TEST_F(WindowCreation, RestoreOrdersNewestFirstAndUnstampedLast) {
    open("main");
    const std::string a = project("a", "2024-01-01T00:00:00Z");
    const std::string b = project("b");
    const std::string c = project("c", "2024-06-01T00:00:00Z");
    const std::string gone = project("gone", "2025-01-01T00:00:00Z");
    // The folder is removed only after project() has saved the state, so the state outlives its
    // root. Its stamp is the newest, so it would take main if it were not skipped.
    fs::remove_all(home() / "work" / "gone");

    windows::restore_project_windows(shell_, state_.windows, {stored(a), stored(b), stored(c), stored(gone)});
    // The newest project goes into the main window that already exists. The others get new windows
    // in order: a by its stamp, then b, which has none.
    EXPECT_EQ(shown("main"), c);
    EXPECT_EQ(shown("project-1"), a);
    EXPECT_EQ(shown("project-2"), b);
    EXPECT_EQ(labels(), (std::vector<std::string>{"main", "project-1", "project-2"}));
    EXPECT_THAT(shell_.window_labels(), UnorderedElementsAre("main", "project-1", "project-2"));
}

TEST_F(WindowCreation, RestoreRecordsTakeTheProjectNameOrTheFolderName) {
    const std::string a = project("named");
    projects::MachineState bare;
    bare.id = "bare";
    // No project file is written in this folder, so the last part of the path is the only name to
    // be had.
    bare.root = (home() / "work" / "plain-folder").string();
    fs::create_directories(bare.root);
    auto records = windows::project_restore_records({stored(a), bare});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, "named");
    EXPECT_EQ(records[1].name, "plain-folder");
}

TEST_F(WindowCreation, RestoreWithNothingOnlyRevealsMain) {
    open("main");
    windows::restore_project_windows(shell_, state_.windows, {});
    EXPECT_EQ(labels(), std::vector<std::string>{"main"});
    EXPECT_EQ(shown("main"), std::nullopt);
}

TEST_F(WindowCreation, AWindowThatFailsToOpenLeavesTheRegistry) {
    open("main");
    // The stamps only have to sort: "2" is newer than "1", so a takes main and b is the one that
    // needs project-1.
    const std::string a = project("a", "2");
    const std::string b = project("b", "1");
    // The shell already has a project-1 of its own, so opening one under that label fails.
    ASSERT_TRUE(shell_.create_window({.label = "project-1"}));
    windows::restore_project_windows(shell_, state_.windows, {stored(a), stored(b)});
    EXPECT_EQ(shown("main"), a);
    // The entry for project-1 must go again, or the registry would list a window that shows
    // nothing of b. The restore itself carries on and main keeps a.
    EXPECT_EQ(labels(), std::vector<std::string>{"main"});
}

TEST_F(WindowCreation, OpeningNeedsTheDeclarationOfMain) {
    // Unlike the fixture's shell, this one is given no context, so it has no declaration of main
    // to build a window from.
    shell::http::LoopbackShell bare;
    auto opened = windows::open_project_window(bare, "project-1", std::nullopt, "main", false);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "the configuration declares no window \"main\"");
    EXPECT_TRUE(bare.window_labels().empty());
}

TEST(Placement, DecisionsFromTheSnapshot) {
    // Main is empty, two windows are occupied and the number 2 is free; the cases below depend on
    // each of these.
    const windows::WindowSnapshot snapshot{{"main", std::nullopt}, {"project-1", "p1"}, {"project-3", "p3"}};
    using windows::decide_project_placement;
    // A project that the caller already shows stays where it is, even with both flags set.
    EXPECT_TRUE(std::holds_alternative<windows::PlaceCurrent>(
        decide_project_placement(snapshot, "project-1", "p1", true, true)));
    // A window elsewhere that shows the project comes before the empty caller, which could
    // otherwise take it over.
    auto focus = decide_project_placement(snapshot, "main", "p3", false, false);
    ASSERT_TRUE(std::holds_alternative<windows::PlaceFocus>(focus));
    EXPECT_EQ(std::get<windows::PlaceFocus>(focus).label, "project-3");
    auto take = decide_project_placement(snapshot, "main", "new", false, false);
    ASSERT_TRUE(std::holds_alternative<windows::PlaceTakeOver>(take));
    EXPECT_EQ(std::get<windows::PlaceTakeOver>(take).label, "main");
    // The caller is occupied by p1. The last flag alone separates replacing its project from
    // opening a new window, as the first case below shows.
    auto replace = decide_project_placement(snapshot, "project-1", "new", false, true);
    ASSERT_TRUE(std::holds_alternative<windows::PlaceReplace>(replace));
    // Two ways to a new window: an occupied caller without the last flag, and an empty caller with
    // the fourth argument set, which rules out the take-over.
    for (auto placement : {decide_project_placement(snapshot, "project-1", "new", false, false),
                           decide_project_placement(snapshot, "main", "new", true, false)}) {
        ASSERT_TRUE(std::holds_alternative<windows::PlaceNewWindow>(placement));
        // The lowest free number is used, so the gap between project-1 and project-3 is filled
        // rather than project-4 begun.
        EXPECT_EQ(std::get<windows::PlaceNewWindow>(placement).label, "project-2");
    }
}

TEST_F(WindowCreation, TakeOverOfAClosedCallerOpensANewWindow) {
    open("main");
    const std::string id = project("a");
    // Sets the registry alone; open() would have made the shell window as well.
    ASSERT_TRUE(state_.windows.set_window_content("project-1", std::nullopt));  // registered, no shell window
    auto outcome = windows::sync_project_windows(ctx_, windows::PlaceTakeOver{"project-1"}, "project-1",
                                                 {id, "a"}, true);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, windows::PlacementOutcome::opened);
    // The caller's label is still registered, so the new window gets the next free one, project-2,
    // instead of project-1.
    EXPECT_EQ(shown("project-2"), id);
    EXPECT_THAT(shell_.window_labels(), ElementsAre("main", "project-2"));
}

TEST_F(WindowCreation, ANewWindowThatFailsForgetsItsLabelAndClosesTheProject) {
    open("main");
    const std::string id = project("a");
    // Occupies the label in the shell only, so the registry sees it as free and the failure comes
    // when the window is created.
    ASSERT_TRUE(shell_.create_window({.label = "project-1"}));
    auto outcome =
        windows::sync_project_windows(ctx_, windows::PlaceNewWindow{"project-1"}, "main", {id, "a"}, true);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind_name(), "windowFailed");
    EXPECT_EQ(labels(), std::vector<std::string>{"main"});
    // project() stored it as open. With no window to show it, that has to be taken back along with
    // the label.
    EXPECT_FALSE(stored(id).open);
}

TEST_F(WindowCreation, ReplaceAndFocusAnswerCurrentAndFocused) {
    // Plain strings do as project ids here; no project folder or stored state is made for them.
    open("main", "old");
    open("project-1", "other");
    // Replacing answers current, since the project ends up in the window that asked; only the
    // registry content changes from "old" to "new".
    auto replaced =
        windows::sync_project_windows(ctx_, windows::PlaceReplace{"main"}, "main", {"new", "n"}, false);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(*replaced, windows::PlacementOutcome::current);
    EXPECT_EQ(shown("main"), "new");
    auto focused =
        windows::sync_project_windows(ctx_, windows::PlaceFocus{"project-1"}, "main", {"other", "o"}, false);
    EXPECT_EQ(*focused, windows::PlacementOutcome::focused);
    // Focusing a label that no window has is an error, and no window is opened in its place.
    auto missing =
        windows::sync_project_windows(ctx_, windows::PlaceFocus{"project-9"}, "main", {"x", "x"}, false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "the window could not be created: there is no window 'project-9'");
}

TEST_F(WindowCreation, WindowNewRevealsAnEmptyWindowOrOpensOne) {
    open("main");
    ASSERT_TRUE(windows::open_blank_window(ctx_, "main"));
    EXPECT_EQ(labels(), std::vector<std::string>{"main"});  // main showed no project: revealed

    // Filling main through the registry leaves no empty window to reveal, so the same call now has
    // to open one.
    ASSERT_TRUE(state_.windows.set_window_content("main", "p"));
    ASSERT_TRUE(windows::open_blank_window(ctx_, "main"));
    EXPECT_EQ(labels(), (std::vector<std::string>{"main", "project-1"}));
    EXPECT_EQ(shown("project-1"), std::nullopt);
    EXPECT_THAT(shell_.window_labels(), ElementsAre("main", "project-1"));

    // A settings window has no registry entry and cannot ask for a blank window.
    auto refused = windows::open_blank_window(ctx_, "settings-main");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "windowFailed");
}

TEST_F(WindowCreation, WindowOpenProjectTakesOverTheEmptyCaller) {
    open("main");
    const std::string id = project("alpha");
    auto reply = windows::open_project_from_window(
        ctx_, "main", {.root = (home() / "work" / "alpha").string(), .new_window = false});
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ((*reply)["outcome"], "current");
    // The folder already has a project file, so opening it by path must find the same id and not
    // make a second project.
    EXPECT_EQ((*reply)["project"]["id"], id);
    EXPECT_EQ(shown("main"), id);

    // Again with a new window asked for: it is already shown by the caller.
    auto again = windows::open_project_from_window(
        ctx_, "main", {.root = (home() / "work" / "alpha").string(), .new_window = true});
    ASSERT_TRUE(again);
    // Being shown by the caller outweighs new_window = true, as in the first placement case.
    EXPECT_EQ((*again)["outcome"], "current");

    const std::string other = project("beta");
    auto opened = windows::open_project_from_window(
        ctx_, "main", {.root = (home() / "work" / "beta").string(), .new_window = true});
    ASSERT_TRUE(opened);
    EXPECT_EQ((*opened)["outcome"], "opened");
    // Main now shows alpha, so beta goes into the first free numbered window.
    EXPECT_EQ(shown("project-1"), other);
}

}  // namespace
}  // namespace tarnwick::testing
