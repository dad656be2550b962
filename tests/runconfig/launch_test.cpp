/*
 * Checks how a command line turns into a program, its arguments and a display text. Most checks
 * compare whole launch specs: either the command names a program to start directly, or it goes to
 * a shell as one string. Real files in a temporary folder drive the path search, while the Windows
 * rules are tested on strings alone and need no such system.
 */
#include "runconfig/launch.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarnwick::runconfig {
namespace {

// The mode is set explicitly, since a newly created file has no execute bit and the search depends
// on that bit.
void make_file(const fs::path& path, bool executable) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), executable ? 0755 : 0644);
}

TEST(RunLaunch, CommandsResolveOnTheGivenSearchPath) {
    tarnwick::testing::TempDir dir;
    const fs::path cwd = dir.path() / "work", bin = dir.path() / "bin", other = dir.path() / "other",
                   plain = dir.path() / "plain";
    make_file(bin / "npm", true);
    make_file(other / "npm", true);
    make_file(plain / "tool", false);
    make_file(bin / "tool", true);
    make_file(cwd / "my script.sh", true);
    fs::create_directories(dir.path() / "folder" / "npm");
    // Each entry before bin is a trap: a folder named npm, an empty entry, and a tool that is not
    // executable. The search has to pass them all to reach bin.
    const std::string path = (dir.path() / "folder").string() + "::" + plain.string() + ":" + bin.string();
    struct Case {
        std::string command;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        LaunchSpec spec;
    };
    // Inner white space or a metacharacter sends a command without args to the shell, but "my
    // script.sh" exists in cwd and starts directly. A "Path" entry in env replaces the search path
    // whatever its case. A name that is not found stays as typed, and one with a slash is joined
    // to cwd without having to exist.
    const std::vector<Case> cases{
        {"npm run dev", {}, {}, {"/bin/sh", {"-c", "npm run dev"}, true, "npm run dev"}},
        {" npm ", {"run", "dev"}, {}, {(bin / "npm").string(), {"run", "dev"}, false, "npm run dev"}},
        {"tool", {}, {}, {(bin / "tool").string(), {}, false, "tool"}},
        {"npm", {}, {{"Path", other.string()}}, {(other / "npm").string(), {}, false, "npm"}},
        {"absent", {"x"}, {}, {"absent", {"x"}, false, "absent x"}},
        {"my script.sh", {}, {}, {(cwd / "my script.sh").string(), {}, false, "\"my script.sh\""}},
        {"bin/run",
         {"a b", "say \"hi\""},
         {},
         {(cwd / "bin/run").string(), {"a b", "say \"hi\""}, false, "bin/run \"a b\" \"say \\\"hi\\\"\""}},
        {"/usr/bin/env", {}, {}, {"/usr/bin/env", {}, false, "/usr/bin/env"}},
        {"echo%HOME%", {}, {}, {"/bin/sh", {"-c", "echo%HOME%"}, true, "echo%HOME%"}},
        {"a\u00A0b", {}, {}, {"/bin/sh", {"-c", "a\u00A0b"}, true, "a\u00A0b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_launch(c.command, c.args, cwd, c.env, path), c.spec) << c.command;
    EXPECT_EQ(find_in_path("npm", std::nullopt), std::nullopt);
}

TEST(RunLaunch, MetacharactersAndQuotingForDisplay) {
    for (char c : std::string_view("\n\"#$%&'()*;<=>?[\\]`{|}~"))
        EXPECT_TRUE(has_shell_metachar(std::string(1, c))) << c;
    for (char c : std::string_view(" !^+,-./:@_")) EXPECT_FALSE(has_shell_metachar(std::string(1, c))) << c;
    EXPECT_EQ(display_quote("plain"), "plain");
    // A backslash makes the text quoted but is not doubled itself.
    EXPECT_EQ(display_quote("C:\\tools"), "\"C:\\tools\"");
    EXPECT_TRUE(has_white_space("a\u3000b"));
}

TEST(RunLaunch, TheWindowsFormsStayPureLogic) {
    // The extra quotes around the command are there for /S, with which cmd strips the outer pair
    // and runs the rest.
    EXPECT_EQ(comspec_launch_spec("npm run dev", std::nullopt),
              (LaunchSpec{"cmd.exe", {"/D", "/S", "/C", "\"npm run dev\""}, true, "npm run dev"}));
    EXPECT_EQ(comspec_launch_spec("x", std::string("C:\\sh.exe")).program, "C:\\sh.exe");
    // An empty setting counts as unset.
    EXPECT_EQ(comspec_launch_spec("x", std::string()).program, "cmd.exe");
    using V = std::vector<std::string>;
    EXPECT_EQ(executable_candidates("npm", std::nullopt), (V{"npm.com", "npm.exe", "npm.bat", "npm.cmd"}));
    EXPECT_EQ(executable_candidates("NPM.CMD", std::nullopt), (V{"NPM.CMD"}));
    // Entries are trimmed and lowered. The empty one, the lone dot and "EXE", which has no leading
    // dot, are dropped, leaving .py and .sh.
    EXPECT_EQ(executable_candidates("x", std::string(";.PY; EXE;.;  .Sh ")), (V{"x.py", "x.sh"}));
    EXPECT_EQ(executable_candidates("x", std::string("   ")).size(), 4u);
}

}  // namespace
}  // namespace tarnwick::runconfig
