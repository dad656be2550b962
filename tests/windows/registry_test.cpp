// The window registry and the settings-window registry, on their own.
#include <gtest/gtest.h>

#include "windows/registry.h"
#include "windows/settings_windows.h"

namespace tarnwick::testing {
namespace {

using windows::ListedWindow;
using windows::WindowRegistry;
using windows::WindowSnapshot;

// A new registry already holds "main" without a project, so the count starts at one, not zero.
TEST(WindowRegistry, FreshAndEmptiedRegistries) {
    WindowRegistry registry;
    EXPECT_EQ(*registry.window_list(), (WindowSnapshot{{"main", std::nullopt}}));
    EXPECT_EQ(*registry.window_count(), 1u);
    EXPECT_EQ(windows::next_project_window_label(*registry.window_list()), "project-1");

    // forget_window tells through its value whether an entry was removed: the second call still
    // succeeds as a call but answers false.
    ASSERT_TRUE(*registry.forget_window("main"));
    EXPECT_FALSE(*registry.forget_window("main"));
    EXPECT_TRUE(registry.window_list()->empty());
    EXPECT_EQ(*registry.window_count(), 0u);
    EXPECT_EQ(windows::next_project_window_label(*registry.window_list()), "project-1");
}

// The answer is the smallest positive number that no label holds, not the highest plus one: with 1
// and 3 taken it is 2.
TEST(WindowRegistry, NextLabelReusesFreedNumbersAndIgnoresOtherForms) {
    struct Case {
        std::vector<std::string> labels;
        std::string next;
    };
    // "project-01" counts as 1, so together with 2 it leads to 3. A missing number, a lone plus
    // sign, a capital P or a trailing letter makes a label hold no number, which leaves 1 free.
    // 4294967296 is 2^32, one above the largest unsigned 32-bit value.
    for (const auto& [labels, next] : std::vector<Case>{
             {{"main", "project-1", "project-3"}, "project-2"},
             {{"main", "project-1", "project-x"}, "project-2"},
             {{"project-+1", "project-2"}, "project-3"},  // "+1" reads as 1
             {{"project-01", "project-2"}, "project-3"},
             {{"project-", "project-+", "Project-1", "project-1a"}, "project-1"},
             {{"project-4294967296", "project-99999999999"}, "project-1"},  // overflow: ignored
             {{"project-1", "project-10", "project-2"}, "project-3"},
         }) {
        WindowSnapshot snapshot;
        for (const auto& label : labels) snapshot.push_back({label, std::nullopt});
        EXPECT_EQ(windows::next_project_window_label(snapshot), next) << ::testing::PrintToString(labels);
    }
}

TEST(WindowRegistry, WalksInLabelByteOrder) {
    WindowRegistry registry;
    // The labels go in unsorted, so the sorted walk below cannot come from insertion order.
    // set_window_content adds an entry for a label not held yet.
    for (const char* label : {"project-2", "project-10", "project-1"})
        ASSERT_TRUE(registry.set_window_content(label, std::string("p-") + label));
    // "project-10" comes before "project-2" because bytes are compared, '1' before '2';
    // "project-1" comes earlier still, being a prefix of "project-10".
    WindowSnapshot expected{{"main", std::nullopt},
                            {"project-1", "p-project-1"},
                            {"project-10", "p-project-10"},
                            {"project-2", "p-project-2"}};
    EXPECT_EQ(*registry.window_list(), expected);
    // Two windows showing one project: the first in byte order is named.
    ASSERT_TRUE(registry.set_window_content("project-2", "p-project-10"));
    EXPECT_EQ(*registry.project_window_label("p-project-10"), "project-10");
    // No match is an empty optional inside a successful result, so a caller has two levels to
    // check.
    EXPECT_EQ(*registry.project_window_label("none"), std::nullopt);
}

TEST(WindowRegistry, UnknownAndSettingsLabelsHaveTheirTexts) {
    WindowRegistry registry;
    struct Case {
        std::string label;
        std::string text;
    };
    // The dash decides the text: "settings-" counts as a settings label even with nothing after
    // it, while "settings" is treated as an unknown window.
    for (const auto& [label, text] : std::vector<Case>{
             {"settings-main", "'settings-main' is a settings window, not a window of the application"},
             {"settings-", "'settings-' is a settings window, not a window of the application"},
             {"settings", "the window 'settings' is not one the core knows"},
             {"project-9", "the window 'project-9' is not one the core knows"},
         }) {
        // Reading an entry and setting its flag refuse a label with the same error. The errors are
        // copied into the list, so they outlive the temporary results.
        for (const AppError& error :
             {registry.app_window_entry(label).error(), registry.set_window_unsaved(label, true).error()}) {
            EXPECT_EQ(error.kind_name(), "windowFailed") << label;
            EXPECT_EQ(error.message(), "the window could not be created: " + text) << label;
        }
    }
    // A settings window is never recorded.
    auto refused = registry.set_window_content("settings-main", "p");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().data()["reason"],
              "'settings-main' is a settings window, not a window of the application");
    // Still one: neither the refused content nor the failed flag calls above left an entry behind.
    EXPECT_EQ(*registry.window_count(), 1u);
}

TEST(WindowRegistry, ContentKeepsTheUnsavedFlagAndElsewhereSkipsTheCaller) {
    WindowRegistry registry;
    ASSERT_TRUE(registry.set_window_unsaved("main", true));
    EXPECT_EQ(*registry.unsaved_window_elsewhere("main"), std::nullopt);  // only the caller is unsaved

    // The flag was set before both writes, so finding it true afterwards shows that a content
    // write changes the project alone.
    ASSERT_TRUE(registry.set_window_content("main", "a"));
    ASSERT_TRUE(registry.set_window_content("main", "b"));
    EXPECT_EQ(*registry.app_window_entry("main"), (windows::WindowEntry{"b", true}));

    // "project-1" was never registered: the caller's label only serves to skip an entry and need
    // not be known.
    auto elsewhere = *registry.unsaved_window_elsewhere("project-1");
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->label, "main");
    EXPECT_EQ(elsewhere->project, "b");
}

// Lock poisoning is modelled by the registry's lock itself (a holder that throws); no operation
// here can throw while holding it, so there is no way to poison it from outside.

using windows::SettingsLaunch;
using windows::SettingsWindows;

// Puts an entry in the state of a window that is asked for but not yet built, replacing one
// already under the label. ASSERT_TRUE leaves only this helper on failure, so the calling test
// runs on.
void insert(SettingsWindows& settings, const std::string& label, SettingsLaunch launch) {
    ASSERT_TRUE(settings.with_windows([&](windows::SettingsWindowMap& map) {
        map[label] = {.launch = std::move(launch), .launch_pending = true, .creating = true};
    }));
}

TEST(SettingsWindows, LaunchAnswersThePageOnceThenWithout) {
    SettingsWindows settings;
    insert(settings, "settings-main",
           {.owner = "main", .page = "editor", .thread_id = "t", .project_id = "p", .new_projects = true});
    EXPECT_EQ(to_json(*settings.take_settings_launch("settings-main")).dump(),
              R"({"page":"editor","newProjects":true,"owner":"main","threadId":"t","projectId":"p"})");
    // The first take cleared page and newProjects; owner, threadId and projectId stay for later
    // calls.
    EXPECT_EQ(to_json(*settings.take_settings_launch("settings-main")).dump(),
              R"({"page":null,"newProjects":false,"owner":"main","threadId":"t","projectId":"p"})");
    // Asked again while not built: the next launch carries the new page.
    ASSERT_TRUE(settings.request_settings_navigation("settings-main", "git", false));
    EXPECT_EQ(settings.take_settings_launch("settings-main")->page, "git");
    EXPECT_TRUE(settings.request_settings_navigation("settings-other", "git", true));  // unknown: nothing
}

TEST(SettingsWindows, LaunchWithoutEntryTakesTheOwnerFromTheLabel) {
    SettingsWindows settings;
    EXPECT_EQ(to_json(*settings.take_settings_launch("settings-project-4")).dump(),
              R"({"page":null,"newProjects":false,"owner":"project-4","threadId":null,"projectId":null})");
    // Nothing follows the prefix, so the owner is an empty string rather than an error.
    EXPECT_EQ(settings.take_settings_launch("settings-")->owner, "");
    auto record = windows::settings_window_launch_record("settings-", settings);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->owner, "");
    auto refused = windows::settings_window_launch_record("main", settings);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().data()["reason"], "'main' is not a settings window");
}

TEST(SettingsWindows, FlagsBornRestoreAndForget) {
    SettingsWindows settings;
    EXPECT_TRUE(settings.set_settings_window_unsaved("settings-main", true));  // unknown: succeeds
    EXPECT_FALSE(settings.entry("settings-main"));

    insert(settings, "settings-main", {.owner = "main"});
    ASSERT_TRUE(settings.mark_settings_window_born("settings-main"));
    ASSERT_TRUE(settings.set_settings_window_unsaved("settings-main", true));
    // The copy is taken before the entry is forgotten, because restoring needs its flags
    // afterwards.
    auto old = *settings.entry("settings-main");
    EXPECT_FALSE(old.creating);
    EXPECT_TRUE(old.unsaved);

    insert(settings, "settings-project-1", {.owner = "project-1"});
    ASSERT_TRUE(*settings.forget_settings_window("settings-main"));
    // Drops the entry of the first label and puts the saved one under the second, which undoes the
    // replacement of one settings window by another.
    ASSERT_TRUE(settings.restore_settings_window("settings-project-1", "settings-main", old));
    EXPECT_FALSE(settings.entry("settings-project-1"));
    EXPECT_TRUE(settings.entry("settings-main")->unsaved);
    EXPECT_FALSE(*settings.forget_settings_window("settings-project-1"));
}

}  // namespace
}  // namespace tarnwick::testing
