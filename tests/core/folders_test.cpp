/*
 * Checks how the program's folders and files follow from HOME and QUORREL_HOME, and how a run's
 * file path is built under a base folder. The environment cases set the variables first and then
 * call functions that take no arguments, so a result reflects the environment at the time of the
 * call. The run-file cases pass everything in and compare either the path or the refusal text.
 */
#include "core/folders.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarnwick::app {
namespace {

using tarnwick::testing::ScopedEnv;
using tarnwick::testing::TempDir;

TEST(Folders, ResolveFromQuorrelHome) {
    TempDir dir;
    ScopedEnv home("HOME", dir.path().string());
    struct Case {
        std::optional<std::string> quorrel;
        std::string maker, data;
    };
    const std::string h = dir.path().string();
    // Unset and empty both fall back to HOME, where the two folders are siblings; once set, the
    // second lies inside the first. A single space counts as set, so nothing is trimmed.
    for (const auto& c : std::initializer_list<Case>{
             {std::nullopt, h + "/.quorrel", h + "/.tarnwick"},
             {"", h + "/.quorrel", h + "/.tarnwick"},
             {"/srv/q", "/srv/q", "/srv/q/ui-state"},
             {"/srv/q/", "/srv/q/", "/srv/q/ui-state"},
             {" ", " ", " /ui-state"},
         }) {
        ScopedEnv q("QUORREL_HOME", c.quorrel);
        EXPECT_EQ(quorrel_home_dir().value(), c.maker) << c.quorrel.value_or("<unset>");
        EXPECT_EQ(ui_state_dir().value(), c.data) << c.quorrel.value_or("<unset>");
    }
}

TEST(Folders, DerivedPaths) {
    ScopedEnv q("QUORREL_HOME", "/srv/q");
    EXPECT_EQ(threads_dir().value(), "/srv/q/threads");
    EXPECT_EQ(developments_dir().value(), "/srv/q/developments");
    EXPECT_EQ(preferences_path().value(), "/srv/q/ui-state/preferences.json");
    EXPECT_EQ(ui_state_path().value(), "/srv/q/ui-state/state.json");
    EXPECT_EQ(mobile_state_path().value(), "/srv/q/ui-state/mobile/state.json");
}

TEST(Folders, NoProfileIsNoHomeDirUnlessQuorrelHomeIsSet) {
    // With HOME unset the password database still answers for root, so only the override is checked.
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv q("QUORREL_HOME", "/srv/q");
    EXPECT_TRUE(quorrel_home_dir().has_value());
    EXPECT_TRUE(ui_state_dir().has_value());
}

TEST(Folders, RunFilePath) {
    const fs::path base = "/home/u/.tarnwick/mcp";
    EXPECT_EQ(run_file_path(base, "t-1", 7).value(), "/home/u/.tarnwick/mcp/t-1/run-7.json");
    // One trailing separator of either kind is dropped, and run number 0 is accepted.
    EXPECT_EQ(run_file_path(base, "t-1/", 7).value(), "/home/u/.tarnwick/mcp/t-1/run-7.json");
    EXPECT_EQ(run_file_path(base, "t-1\\", 0).value(), "/home/u/.tarnwick/mcp/t-1/run-0.json");
    // Backslashes and drive prefixes are ordinary name characters on POSIX, yet they are refused
    // there too.
    for (std::string_view bad : {"..", "a\\b", "a/b", "C:x", "C:", "\\x", "/x", "", ".", "./.."}) {
        auto r = run_file_path(base, bad, 1);
        ASSERT_FALSE(r.has_value()) << bad;
        EXPECT_EQ(r.error(), "'" + std::string(bad) +
                                 "' cannot name a file of the run's servers: the path would leave "
                                 "/home/u/.tarnwick/mcp");
    }
    // The message shows the base with forward slashes, whatever the host.
    EXPECT_EQ(run_file_path("C:\\Users\\u\\.tarnwick\\mcp", "..", 1).error(),
              "'..' cannot name a file of the run's servers: the path would leave C:/Users/u/.tarnwick/mcp");
}

}  // namespace
}  // namespace tarnwick::app
