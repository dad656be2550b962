#include "platform/process_lookup.h"

#include <sys/stat.h>

#include <set>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarnwick::platform {
namespace {

using testing::TempDir;
using testing::write_file;

void make_program(const fs::path& file, bool executable = true) {
    write_file(file, "#!/bin/sh\nexit 0\n");
    ::chmod(file.c_str(), executable ? 0755 : 0644);
}

TEST(LinuxPathLookup, FirstExecutableFileAlongPath) {
    TempDir dir;
    auto a = dir.path() / "a";
    auto b = dir.path() / "b";
    fs::create_directories(a);
    fs::create_directories(b);
    make_program(a / "tool", false);  // not executable: passed over
    make_program(b / "tool");
    fs::create_directories(a / "dirtool");  // a folder is no program

    std::string path = ":" + a.string() + "::" + b.string() + ":";
    EXPECT_EQ(find_program_in_path("tool", path), b / "tool");
    EXPECT_EQ(find_program_in_path("dirtool", path), std::nullopt);
    EXPECT_EQ(find_program_in_path("missing", path), std::nullopt);
    EXPECT_EQ(find_program_in_path("", path), std::nullopt);
    // A name with a slash is taken as it is.
    EXPECT_EQ(find_program_in_path((b / "tool").string(), ""), b / "tool");
    EXPECT_EQ(find_program_in_path((a / "tool").string(), path), std::nullopt);
}

TEST(LinuxPathLookup, EmptyEntriesNeverMeanTheCurrentFolder) {
    EXPECT_EQ(split_path_list("::/usr/bin::/bin:"), (std::vector<std::string>{"/usr/bin", "/bin"}));
    EXPECT_TRUE(split_path_list("").empty());
}

TEST(LinuxPathLookup, ChildEnvironmentPathWins) {
    TempDir dir;
    make_program(dir.path() / "only-here");
    EnvEntries env{{"PATH", "/nowhere"}, {"PATH", dir.path().string()}};
    EXPECT_EQ(find_program_in_env("only-here", env), dir.path() / "only-here");
    EXPECT_EQ(find_program_in_env("only-here", {{"PATH", "/nowhere"}}), std::nullopt);
}

// The Windows rules, checked against a set of files that exist.
struct WinFiles {
    std::set<std::string> files;
    windows::IsFile is_file() const {
        return [this](const std::string& p) { return files.contains(p); };
    }
};

TEST(WindowsPathLookup, SplitsWithQuotes) {
    EXPECT_EQ(windows::split_path_list(R"(C:\a;"C:\b;c";;D:\d)"),
              (std::vector<std::string>{R"(C:\a)", R"(C:\b;c)", R"(D:\d)"}));
    EXPECT_EQ(windows::join(R"(C:\a\)", "x.exe"), R"(C:\a\x.exe)");
    EXPECT_EQ(windows::join(R"(C:\a)", "x.exe"), R"(C:\a\x.exe)");
}

TEST(WindowsPathLookup, ResolvesNamesAndWrapsBatchFiles) {
    // The fake file system compares case-sensitively, so the files carry PATHEXT's spelling.
    WinFiles fs{{R"(C:\tools\agent.CMD)", R"(C:\bin\git.EXE)", R"(C:\bin\agent)", R"(C:\x\run.BAT)",
                 R"(C:\x\tool.batch)", R"(C:\bin\tool.batch.EXE)"}};
    auto is_file = fs.is_file();
    std::string path = R"(C:\bin;C:\tools)";
    struct Case {
        std::string name;
        windows::ResolvedProgram expected;
    };
    for (const auto& c : std::vector<Case>{
             // Found as .cmd in the second folder: through cmd.exe /C.
             {"agent", {"cmd.exe", {"/C", R"(C:\tools\agent.CMD)"}}},
             {"git", {R"(C:\bin\git.EXE)", {}}},
             // Not found: passed on unchanged.
             {"nothing", {"nothing", {}}},
             // Paths are taken as they are; the extension test ignores ASCII case.
             {R"(C:\x\run.BAT)", {"cmd.exe", {"/C", R"(C:\x\run.BAT)"}}},
             {R"(C:\x\tool.batch)", {R"(C:\x\tool.batch)", {}}},
             {R"(x\run.bat)", {"cmd.exe", {"/C", R"(x\run.bat)"}}},
         }) {
        EXPECT_EQ(windows::resolve_program(c.name, path, std::nullopt, is_file), c.expected) << c.name;
    }
    // The bare name without an extension is never tried, though C:\bin\agent exists.
    EXPECT_EQ(windows::search_program_in_paths("agent", R"(C:\bin)", ".EXE", is_file), std::nullopt);
    // PATH unset: nothing is found and the bare name is started.
    EXPECT_EQ(windows::resolve_program("git", std::nullopt, std::nullopt, is_file),
              (windows::ResolvedProgram{"git", {}}));
    // PATHEXT order decides between two files of one name.
    WinFiles both{{R"(C:\bin\t.EXE)", R"(C:\bin\t.CMD)"}};
    EXPECT_EQ(windows::search_program_in_paths("t", R"(C:\bin)", ".CMD;.EXE", both.is_file()),
              R"(C:\bin\t.CMD)");
}

TEST(WindowsPathLookup, EnvironmentListChoosesPathAndPathext) {
    WinFiles fs{{R"(D:\q\quorrel.CMD)", R"(C:\p\quorrel.EXE)"}};
    auto is_file = fs.is_file();
    EnvEntries env{{"Path", R"(C:\p)"}, {"PATH", R"(D:\q)"}, {"pathext", ".CMD"}};
    auto found =
        windows::resolve_program_in_env("quorrel", env, std::string(R"(C:\p)"), std::nullopt, is_file);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (windows::ResolvedProgram{"cmd.exe", {"/C", R"(D:\q\quorrel.CMD)"}}));

    auto missing = windows::resolve_program_in_env("quorrel", {}, std::nullopt, std::nullopt, is_file);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), (windows::NotFound{"", ".COM;.EXE;.BAT;.CMD"}));
}

}  // namespace
}  // namespace tarnwick::platform
