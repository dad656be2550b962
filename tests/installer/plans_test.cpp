// The pure parts of the installer: plans and their display text on Linux and on Windows, which
// releases a platform gets, version words, where a program lies in an unpacked release, and the
// dotnet root.
#include <gtest/gtest.h>

#include "installer/installer.h"
#include "installer/staging.h"
#include "support/temp_home.h"

namespace tarnwick::installer {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Gives the display text without running anything. The system is an argument, so the Windows lines
// can be checked on Linux. The tool must be in the catalogue, since the lookup is dereferenced
// unchecked.
std::string text_of(std::string_view tool, std::string_view folder, std::string_view os) {
    const auto& spec = *find_tool(tool);
    return install_command_text(spec, effective_source(spec, false, {}), folder, os);
}

TEST(InstallPlans, CommandLinesOnLinuxAndOnWindows) {
    struct Case {
        std::string_view tool, os, folder, text;
    };
    // For the same tool, the system decides the interpreter name, the path separator and the
    // folder inside the virtual environment: ruff uses bin/python on Linux and Scripts\python.exe
    // on Windows. Tools fetched as release files have no command line, so their text is the
    // address of a page.
    const Case cases[] = {
        {"typescript-language-server", "linux", "/h/.tarnwick/tools",
         "npm install --no-audit --no-fund --prefix /h/.tarnwick/tools typescript-language-server "
         "typescript@6"},
        {"ruff", "linux", "/h/t",
         "python3 -m venv /h/t/ruff && /h/t/ruff/bin/python -m pip install "
         "--disable-pip-version-check ruff"},
        {"ruff", "windows", "C:\\t",
         "python -m venv C:\\t\\ruff && C:\\t\\ruff\\Scripts\\python.exe -m pip install "
         "--disable-pip-version-check ruff"},
        {"shfmt", "windows", "C:\\t",
         "GOBIN=C:\\t\\shfmt  GOPATH=C:\\t\\.cache\\go  GOFLAGS=-modcacherw  go install "
         "mvdan.cc/sh/v3/cmd/shfmt@latest"},
        {"rubocop", "windows", "C:\\t",
         "gem install --no-document --install-dir C:\\t\\rubocop/gems --bindir C:\\t\\rubocop/gem-bin "
         "rubocop"},
        {"csharp-ls", "linux", "/t", "dotnet tool install --tool-path /t/csharp-ls/tool csharp-ls"},
        {"rustfmt", "linux", "/t", "rustup component add rustfmt"},
        {"zls", "linux", "/t", "https://github.com/zigtools/zls/releases/latest"},
        {"terraform-ls", "linux", "/t", "https://releases.hashicorp.com/terraform-ls/"},
        {"rust-analyzer", "linux", "/t", "https://open-vsx.org/extension/rust-lang/rust-analyzer"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(c.tool, c.folder, c.os), c.text) << c.tool << " " << c.os;
}

TEST(InstallPlans, WhichPlatformsAReleaseServes) {
    // The "*" accepts any processor, so it is the missing windows row that makes the first check
    // below fail.
    const GithubReleases unix_only{
        "o/r", {{"linux", "*", "a", ArchiveKind::File}, {"macos", "*", "b", ArchiveKind::File}}};
    const GithubReleases x64{"o/r", {{"windows", "x86_64", "a", ArchiveKind::Zip}}};
    EXPECT_FALSE(release_supports_platform(unix_only, "windows", "x86_64"));
    // An x86_64 build is also offered to Windows on aarch64, which can run such programs by
    // emulation.
    EXPECT_TRUE(release_supports_platform(x64, "windows", "aarch64"));
    EXPECT_FALSE(release_supports_platform(Hashicorp{"p"}, "freebsd", "x86_64"));
    // Only the last flag differs between these two lines, so it alone decides whether linux on x86
    // is refused.
    EXPECT_FALSE(release_supports_platform(OpenVsx{"n", "e", true}, "linux", "x86"));
    EXPECT_TRUE(release_supports_platform(OpenVsx{"n", "e", false}, "linux", "x86"));
    const ToolSpec tool{"only-unix", "only-unix", Release{}, {}};
    // An unsupported platform comes back as an Unavailable alternative of the plan, with the text
    // to show. std::get throws if the plan holds anything else, which fails the test.
    auto plan = plan_install(tool, EffectiveSource(ReleaseSource(unix_only)), "C:\\t", "windows", "x86_64");
    EXPECT_EQ(std::get<Unavailable>(plan).text, "only-unix publishes no release for windows on x86_64");
    // The slashes at the end of the base are reduced to one, and the dots of the group become path
    // separators: org.acme.tools turns into org/acme/tools.
    EXPECT_EQ(release_page_text(Maven{"https://repo.example//", "org.acme.tools", "server", {}, "jar"}),
              "https://repo.example/org/acme/tools/server/");
}

// A version needs a dot, so "2024" alone is not one. A leading v is kept, while surrounding
// brackets are dropped: "(1.2)" gives "1.2".
TEST(InstallPlans, VersionWords) {
    struct Case {
        std::string_view text;
        std::optional<std::string> version;
    };
    const Case cases[] = {{"tool version 2.3.1 (build abc)", "2.3.1"},
                          {"tool v3.1.4", "v3.1.4"},
                          {"tool (1.2)", "1.2"},
                          {"tool 2024", std::nullopt},
                          {"", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(version_in_text(c.text), c.version) << c.text;
}

TEST(InstallPlans, TheProgramOfAnUnpackedReleaseIsPlaced) {
    testing::TempDir dir;
    const auto top = dir.path() / "top";
    // A program in bin is accepted where it lies, so no script is written at the top.
    write_file(top / "bin" / "zls", "x");
    EXPECT_TRUE(place_executable(top, *find_tool("zls")));
    EXPECT_FALSE(fs::exists(top / "zls"));

    // Nearer wins; among equals, the folder first in byte order.
    const auto deep = dir.path() / "deep";
    // The two files at b/x and B/x are equally deep and a/x/y is one level further down, so it
    // loses although "a" sorts before "b". Between the equals, "B" (0x42) comes before "b" (0x62).
    // This needs a file system that tells upper case from lower case.
    write_file(deep / "b" / "x" / "clangd", "far");
    write_file(deep / "a" / "x" / "y" / "clangd", "farther");
    write_file(deep / "B" / "x" / "clangd", "first");
    EXPECT_EQ(find_file_breadth_first(deep, "clangd"), deep / "B" / "x" / "clangd");
    ASSERT_TRUE(place_executable(deep, *find_tool("clangd")));
    // The script finds the program relative to its own location, so it keeps working if the whole
    // folder is moved, and "$@" passes the arguments on unchanged.
    EXPECT_EQ(testing::read_file(deep / "clangd"),
              "#!/bin/sh\nexec \"$(dirname -- \"$0\")\"/'B/x/clangd' \"$@\"\n");

    // A launcher name found at the top still gets the script named after the binary.
    const auto lemminx = dir.path() / "lemminx";
    write_file(lemminx / "lemminx-linux-x86_64", "x");
    ASSERT_TRUE(place_executable(lemminx, *find_tool("lemminx")));
    EXPECT_TRUE(fs::exists(lemminx / "lemminx"));

    const auto none = dir.path() / "none";
    // The search is exact about case: Zls does not count as zls, and the failure is reported as an
    // unpacking error that names the missing program.
    write_file(none / "Zls", "case differs");
    EXPECT_EQ(place_executable(none, *find_tool("zls")).error().message(),
              "the archive could not be unpacked: zls is not in the archive");
}

TEST(InstallPlans, TheDotnetRootComesFromTheRuntimeList) {
    // The root is the bracketed path without its shared/Microsoft.NETCore.App ending, which leaves
    // /usr/share/dotnet. A line without brackets or an empty list gives no root instead of a
    // guess.
    EXPECT_EQ(dotnet_root_from_runtimes(
                  {"Microsoft.AspNetCore.App 8.0.4 [/usr/share/dotnet/shared/Microsoft.AspNetCore.App]",
                   "Microsoft.NETCore.App 8.0.4 [/usr/share/dotnet/shared/Microsoft.NETCore.App]"}),
              "/usr/share/dotnet");
    EXPECT_EQ(dotnet_root_from_runtimes({"Microsoft.NETCore.App 8.0.4 /no/brackets"}), std::nullopt);
    EXPECT_EQ(dotnet_root_from_runtimes({}), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::installer
