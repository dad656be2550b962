/*
 * Checks which command shows a folder or opens a target, first as plain values for each platform
 * name, then by really starting one. For the second part a script named xdg-open comes first on
 * PATH and records its arguments in a file, which the tests wait for and compare.
 */
#include "platform/open_external.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

using platform::reveal_command_for;
using platform::RevealCommand;

TEST(Reveal, CommandForEachPlatform) {
    EXPECT_EQ(reveal_command_for("windows", "C:\\Work\\my project"),
              (RevealCommand{"explorer", {"/select,C:\\Work\\my project"}}));
    EXPECT_EQ(reveal_command_for("macos", "/Users/a/my project"),
              (RevealCommand{"open", {"-R", "/Users/a/my project"}}));
    // An unknown or empty platform name is handled like Linux. xdg-open gets the parent folder, as
    // it is given no item to select.
    for (std::string_view other : {"linux", "freebsd", ""}) {
        EXPECT_EQ(reveal_command_for(other, "/home/a/my project"), (RevealCommand{"xdg-open", {"/home/a"}}));
    }
    // A trailing separator still names the folder; a folder with no parent is its own argument.
    EXPECT_EQ(reveal_command_for("linux", "/home/a/proj/"), (RevealCommand{"xdg-open", {"/home/a"}}));
    EXPECT_EQ(reveal_command_for("linux", "/"), (RevealCommand{"xdg-open", {"/"}}));
    EXPECT_EQ(reveal_command_for("linux", "proj"), (RevealCommand{"xdg-open", {"proj"}}));
    // The byte 0xFF is not valid UTF-8. Here it goes away with the last component, while macOS
    // passes the whole path and gets U+FFFD in its place.
    EXPECT_EQ(reveal_command_for("linux", "/srv\xff"), (RevealCommand{"xdg-open", {"/"}}));
    EXPECT_EQ(reveal_command_for("macos", "/srv/\xff"), (RevealCommand{"open", {"-R", "/srv/\xEF\xBF\xBD"}}));
}

// A stand-in xdg-open on PATH that writes each argument on a line of its own.
class StandIn : public TempHome {
protected:
    StandIn() {
        // The arguments go to args.tmp and are then renamed, so args.txt is complete as soon as it
        // exists.
        write_file(bin() / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                           (home() / "args.tmp").string() + "' && mv '" +
                                           (home() / "args.tmp").string() + "' '" + recorded().string() +
                                           "'\n");
        fs::permissions(bin() / "xdg-open", fs::perms::owner_all);
    }
    fs::path bin() const { return home() / "bin"; }
    fs::path recorded() const { return home() / "args.txt"; }
    std::string wait_for_record() {
        // The record may appear after the call under test has returned, so this polls for at most
        // 500 times 20 ms, ten seconds.
        for (int i = 0; i < 500 && !fs::exists(recorded()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return read_file(recorded());
    }
    // The system folders stay on PATH because the script itself needs mv.
    ScopedEnv path_{"PATH", (home() / "bin").string() + ":/usr/bin:/bin"};
};

TEST_F(StandIn, RevealStartsTheFileManagerWithOneArgument) {
    // Spaces, a semicolon and $HOME would split or expand if a shell saw this path.
    const fs::path folder = home() / "my project; rm -rf $HOME";
    fs::create_directories(folder);
    ASSERT_TRUE(platform::reveal_in_file_manager(folder));
    EXPECT_EQ(wait_for_record(), home().string() + "\n");
}

TEST_F(StandIn, OpenExternalPassesTheTargetWhole) {
    const std::string target = (home() / "a file $(touch x) 'q'.md").string();
    ASSERT_TRUE(platform::open_external(target));
    EXPECT_EQ(wait_for_record(), target + "\n");
    // A target that would read as an option is refused, and so is an empty one.
    EXPECT_FALSE(platform::open_external("--help"));
    EXPECT_FALSE(platform::open_external(""));
}

TEST_F(StandIn, AFileManagerThatCannotStartIsAnError) {
    ScopedEnv no_path("PATH", (home() / "empty").string());
    auto failed = platform::reveal_in_file_manager(home());
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().message().empty());
}

}  // namespace
}  // namespace tarnwick::testing
