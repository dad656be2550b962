/*
 * Checks which shell operations the program's windows may call, and from which pages. Apart from
 * the glob cases, the tests read one shared constant table, so they can run in any order. A
 * request is put to it as operation key, window label and page origin: allows answers yes or no,
 * and check also says what was refused. Labels are matched against glob patterns, which
 * glob_matches is tested for on its own.
 */
#include "shell/context/capabilities.h"

#include <gtest/gtest.h>

#include <set>

#include "app/command_table.h"

using namespace tarnwick::app::context;

namespace {

// The static local is built on the first call and lives until the program ends, so the returned
// reference stays valid in every test.
const Capabilities& table() {
    static const Capabilities capabilities = application_capabilities();
    return capabilities;
}

TEST(Capabilities, NinetySevenOperationsInNinetyNineEntriesInKeyOrder) {
    EXPECT_EQ(table().grants().size(), 97u);
    // Two more entries than operations: the two keys checked below hold two entries each.
    EXPECT_EQ(table().entry_count(), 99u);
    EXPECT_TRUE(std::ranges::is_sorted(table().grants(), {}, &Grant::key));
    EXPECT_EQ(table().entries_of("window:is_maximized").size(), 2u);
    EXPECT_EQ(table().entries_of("window:internal_toggle_maximize").size(), 2u);
    for (const Grant& grant : table().grants()) {
        for (const GrantEntry& entry : grant.entries) {
            EXPECT_EQ(entry.origin, PageOrigin::local) << grant.key;
            EXPECT_EQ(entry.window_patterns, (std::vector<std::string>{"main", "project-*", "settings-*"}))
                << grant.key;
            EXPECT_TRUE(entry.webview_patterns.empty()) << grant.key;
        }
    }
    // Counts operations by the part of the key before the first colon. The nine counts add up to
    // the 97 above, so an operation added to the table has to be entered in both places.
    std::map<std::string, int> per_area;
    for (const Grant& grant : table().grants()) ++per_area[grant.key.substr(0, grant.key.find(':'))];
    EXPECT_EQ(per_area, (std::map<std::string, int>{{"app", 8},
                                                    {"event", 4},
                                                    {"image", 5},
                                                    {"menu", 22},
                                                    {"path", 8},
                                                    {"resources", 1},
                                                    {"tray", 12},
                                                    {"webview", 4},
                                                    {"window", 33}}));
}

TEST(Capabilities, EachWindowKindMayWorkItsOwnFrame) {
    // "settings-project-12" is matched by "settings-*", not by "project-*", because a pattern has
    // to fit from the start of the label. "settings-" passes because the star may stand for
    // nothing.
    for (std::string_view label :
         {"main", "project-12", "settings-project-12", "settings-main", "settings-"}) {
        for (std::string_view key :
             {"window:minimize", "window:toggle_maximize", "window:close", "window:destroy",
              "window:start_dragging", "window:is_maximized", "window:internal_toggle_maximize",
              "event:emit_to", "path:resolve_directory"}) {
            EXPECT_TRUE(table().allows(key, label, PageOrigin::local)) << label << " " << key;
        }
    }
}

TEST(Capabilities, RefusesWhatIsNotGrantedToAnyWindow) {
    for (std::string_view label : {"main", "project-3", "settings-main"}) {
        // The last key is a granted one with a space after it: keys are compared exactly, without
        // trimming.
        for (std::string_view key :
             {"window:set_title", "window:set_size", "window:set_focus", "window:show", "window:hide",
              "window:maximize", "window:unmaximize", "window:set_position", "window:set_decorations",
              "window:set_icon", "window:create", "webview:create_webview", "shell:open",
              "window:minimize "}) {
            auto refused = table().check(key, label, PageOrigin::local);
            // Has to stop the test here, since the next line reads the error of a refusal.
            ASSERT_FALSE(refused) << label << " " << key;
            EXPECT_NE(refused.error().message().find(std::string(key)), std::string::npos)
                << refused.error().message();
        }
    }
    // A settings window may minimize and start dragging, and may not set its title.
    EXPECT_TRUE(table().check("window:minimize", "settings-main", PageOrigin::local));
    EXPECT_TRUE(table().check("window:start_dragging", "settings-main", PageOrigin::local));
    EXPECT_EQ(table().check("window:set_title", "settings-main", PageOrigin::local).error().message(),
              "`window:set_title` is not allowed in the window 'settings-main'");
}

TEST(Capabilities, LabelsOutsideThePatternsAndRemotePagesGetNothing) {
    // Each label misses by a little: "mainx" and "xmain" have text around a literal pattern,
    // "project", "projects" and "settings" lack the hyphen, and "Main" differs in case.
    for (std::string_view label : {"mainx", "projects", "project", "xmain", "Main", "", "settings"}) {
        EXPECT_FALSE(table().allows("window:minimize", label, PageOrigin::local)) << label;
    }
    // The same key and label are allowed for a local page, so the origin alone decides here.
    EXPECT_FALSE(table().allows("window:minimize", "main", PageOrigin::remote));
}

TEST(Capabilities, GlobMatching) {
    struct Case {
        std::string_view pattern, label;
        bool match;
    };
    // A star takes any run of characters, even none, and the whole label must be used up. In
    // "aXbYbc" the second star can take "Yb" before the final c; "aXbYbd" ends in d, so no split
    // helps.
    for (auto [pattern, label, match] : std::initializer_list<Case>{{"main", "main", true},
                                                                    {"main", "mainx", false},
                                                                    {"project-*", "project-", true},
                                                                    {"project-*", "project-12", true},
                                                                    {"project-*", "projects", false},
                                                                    {"*", "", true},
                                                                    {"a*b*c", "aXbYbc", true},
                                                                    {"a*b*c", "aXbYbd", false},
                                                                    {"*-main", "settings-main", true},
                                                                    {"", "x", false}}) {
        EXPECT_EQ(glob_matches(pattern, label), match) << pattern << " ~ " << label;
    }
}

TEST(Capabilities, ProgramCommandsAreOutsideTheTable) {
    // The program's own commands have names the table can never hold: it governs shell operations only.
    for (const Grant& grant : table().grants()) {
        EXPECT_NE(grant.key.find(':'), std::string::npos);
        EXPECT_EQ(tarnwick::app::find_app_command(grant.key), nullptr);
    }
    // Shows that the lookup does find a real command, so the null answers above mean something.
    EXPECT_NE(tarnwick::app::find_app_command("pick_folder"), nullptr);
}

}  // namespace
