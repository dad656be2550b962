// The installer end to end over stand-in package managers: an npm install joined by a second
// request, the previous version put back after a failure, cancel and the deadline, removal of a
// shared npm package, the list cache, and what bad input leaves behind.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "installer/staging.h"
#include "platform/process.h"
#include "tools_fixture.h"

namespace tarnwick::installer {
namespace {

using namespace tools_testing;
using testing::read_file;
using testing::ScopedEnv;
using testing::write_file;

// Folds both outcomes into one string, so a test that expects a failure can compare text without
// first asking which side the result holds. An install that wrongly succeeds shows up as
// "<installed>", which equals none of the expected messages.
std::string error_text(const Result<ToolInfo>& result) {
    return result ? std::string("<installed>") : result.error().message();
}

// Counts newline characters, so a last line without one is left out. A file that does not exist
// yet counts as 0, which stands for a program that has never run.
std::size_t count_lines(const fs::path& file) {
    if (!fs::exists(file)) return 0;
    const auto text = read_file(file);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Polls up to 1000 times with 10 ms between rounds, so it gives up after ten seconds plus the time
// the listings take. Zombies ('Z') and dead entries ('X') do not count as live: a killed process
// stays listed until its parent reaps it, and waiting for that would test the wrong thing.
bool group_gone(pid_t group) {
    for (int i = 0; i < 1000; ++i) {
        bool live = false;
        for (const auto& entry : platform::list_processes())
            if (entry.pgrp == group && entry.state != 'Z' && entry.state != 'X') live = true;
        if (!live) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Compares the dumped text, not parsed values, so the order of the keys is part of the check.
// Empty version, path and unavailable_reason leave their keys out, while an empty languages still
// appears as []. canInstall has no field of its own: it is true here because unavailable_reason is
// empty.
TEST(ToolEntry, KeysInOrderAndTheOptionalOnesLeftOut) {
    ToolInfo bare{.name = "taplo",
                  .kind = ToolKind::formatter,
                  .binary = "taplo",
                  .origin = InstallSourceKind::github_releases,
                  .command = "x",
                  .manager_network = false,
                  .installed = false,
                  .managed = false,
                  .version = {},
                  .path = {},
                  .languages = {},
                  .unavailable_reason = {}};
    EXPECT_EQ(
        to_json(bare).dump(),
        R"({"name":"taplo","kind":"formatter","binary":"taplo","origin":"githubReleases","command":"x",)"
        R"("managerNetwork":false,"state":"notInstalled","managed":false,"languages":[],"canInstall":true})");
    // The same entry with the optional values filled in. It is installed and still has canInstall
    // false, so that key follows the reason and not the state.
    ToolInfo full = bare;
    full.kind = ToolKind::server;
    full.origin = InstallSourceKind::dotnet_tool;
    full.installed = full.managed = full.manager_network = true;
    full.version = "1.2";
    full.path = "/t/taplo";
    full.languages = {"toml"};
    full.unavailable_reason = "no dotnet";
    EXPECT_EQ(to_json(full).dump(),
              R"({"name":"taplo","kind":"server","binary":"taplo","origin":"dotnetTool","command":"x",)"
              R"("managerNetwork":true,"state":"installed","managed":true,"version":"1.2","path":"/t/taplo",)"
              R"("languages":["toml"],"canInstall":false,"unavailableReason":"no dotnet"})");
    // The two origins missing from this table, githubReleases and dotnetTool, are covered by the
    // full dumps above.
    const std::pair<InstallSourceKind, std::string_view> origins[] = {
        {InstallSourceKind::npm, "npm"},         {InstallSourceKind::pip, "pip"},
        {InstallSourceKind::go, "go"},           {InstallSourceKind::rustup, "rustup"},
        {InstallSourceKind::gem, "gem"},         {InstallSourceKind::hashicorp, "hashicorp"},
        {InstallSourceKind::eclipse, "eclipse"}, {InstallSourceKind::open_vsx, "openVsx"},
        {InstallSourceKind::maven, "maven"}};
    for (const auto& [origin, name] : origins) {
        ToolInfo one = bare;
        one.origin = origin;
        EXPECT_EQ(to_json(one)["origin"], name);
    }
    ToolInfo other = bare;
    other.kind = ToolKind::other;
    EXPECT_EQ(to_json(other)["kind"], "other");
}

TEST_F(ToolsTest, AnNpmInstallFinishesAndASecondRequestJoinsIt) {
    ScopedEnv mode("TOOLS_NPM_MODE", "wait");
    ScopedEnv gate("TOOLS_GATE", (dir_.path() / "gate").string());
    ScopedEnv bins("TOOLS_NPM_BINS", "typescript-language-server");
    Events first, second;
    Result<ToolInfo> led = std::unexpected(errors::install_io("")), joined = led;
    ignore_failure(led, "a placeholder until the leader writes over it");
    ignore_failure(joined, "a placeholder until the joiner writes over it");
    std::thread leader([&] { led = installer().install("typescript-language-server", "r1", first.sink()); });
    ASSERT_TRUE(first.wait_for_line("fetching"));
    std::thread joiner(
        [&] { joined = installer().install("typescript-language-server", "r2", second.sink()); });
    ASSERT_TRUE(second.wait_for_line("fetching"));
    write_file(dir_.path() / "gate", "");
    // The threads write led and joined through references, so neither may be read before both
    // joins.
    leader.join();
    joiner.join();

    ASSERT_TRUE(led) << led.error().message();
    ASSERT_TRUE(joined) << joined.error().message();
    EXPECT_EQ(*led, *joined);
    EXPECT_TRUE(led->installed);
    EXPECT_TRUE(led->managed);
    EXPECT_EQ(led->version, "4.3.2");
    EXPECT_EQ(led->path, (tools() / "node_modules" / ".bin" / "typescript-language-server").string());
    const auto events = first.all();
    // The joiner arrived after "started" and "fetching" had been sent, yet its list must equal the
    // leader's from the first event on. A late request is therefore also given what it missed.
    EXPECT_EQ(second.all(), events);
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(
        events.front(),
        nlohmann::ordered_json({{"event", "started"},
                                {"tool", "typescript-language-server"},
                                {"origin", "npm"},
                                {"command", "npm install --no-audit --no-fund --prefix " + tools().string() +
                                                " typescript-language-server typescript@6"},
                                {"managerNetwork", true}}));
    EXPECT_EQ(events.back(),
              nlohmann::ordered_json({{"event", "finished"}, {"tool", "typescript-language-server"}}));
    // One npm run for both requests.
    EXPECT_EQ(count_lines(dir_.path() / "stand-ins.log"), 1u);
}

TEST_F(ToolsTest, AFailedInstallPutsThePreviousVersionBack) {
    ScopedEnv bin("TOOLS_PIP_BIN", "ruff");
    ASSERT_TRUE(installer().install("ruff", "first", {}));
    ASSERT_EQ(read_file(tools() / "ruff" / "marker"), "0.5.1\n");
    // The message is expected to name only the step that failed. Installing ruff also creates a
    // virtual environment first, but that step succeeds here and stays out of the text.
    const std::string pip =
        (tools() / "ruff" / "bin" / "python").string() + " -m pip install --disable-pip-version-check ruff";
    std::string last_twelve;
    for (int i = 19; i <= 30; ++i)
        last_twelve += (i > 19 ? "\n" : "") + std::string("pip line ") + std::to_string(i);
    struct Case {
        const char* mode;
        std::string error;
    };
    // In the second case the code is 137, the shell's way of reporting signal 9 (128 + 9). Its
    // output is shorter than twelve lines, so it is quoted whole.
    for (const auto& c : {Case{"fail", "`" + pip + "` failed with exit code 1: " + last_twelve},
                          Case{"kill", "`" + pip + "` failed with exit code 137: collecting"}}) {
        SCOPED_TRACE(c.mode);
        ScopedEnv mode("TOOLS_PIP_MODE", c.mode);
        ScopedEnv version("TOOLS_PIP_VERSION", "0.6.0");
        Events events;
        auto result = installer().install("ruff", "again", events.sink());
        EXPECT_EQ(error_text(result), c.error);
        EXPECT_EQ(read_file(tools() / "ruff" / "marker"), "0.5.1\n");
        // The set-aside folder has to be gone as well as the old version back, since a folder with
        // this name is what marks an interrupted install.
        EXPECT_FALSE(fs::exists(tools() / ".previous-ruff"));
        EXPECT_EQ(installer().describe_tool(*find_tool("ruff")).version, "0.5.1");
        // The event carries the same text as the returned error, so a listener and the caller are
        // told the same thing.
        EXPECT_EQ(events.all().back()["message"], c.error);
    }
}

// A folder named .previous-gopls with no gopls beside it is the state an install leaves when it is
// broken off between setting the old version aside and finishing. Both places that repair it are
// tested.
TEST_F(ToolsTest, AnInterruptedInstallsOldVersionComesBack) {
    write_program(tools() / ".previous-gopls" / "gopls", "echo gopls v0.1.0\n");
    // At start.
    EXPECT_TRUE(installer().describe_tool(*find_tool("gopls")).installed);
    EXPECT_FALSE(fs::exists(tools() / ".previous-gopls"));
    // And before an install.
    fs::rename(tools() / "gopls", tools() / ".previous-gopls");
    ASSERT_TRUE(settle_previous_version(tools(), "gopls"));
    EXPECT_TRUE(fs::exists(tools() / "gopls" / "gopls"));
}

TEST_F(ToolsTest, ACancelStopsTheSilentCommandAndItsGroup) {
    ScopedEnv mode("TOOLS_GO_MODE", "sleep");
    ScopedEnv pidfile("TOOLS_PIDFILE", (dir_.path() / "go.pid").string());
    Events events;
    Result<ToolInfo> result = std::unexpected(errors::install_io(""));
    ignore_failure(result, "a placeholder until the install writes over it");
    std::thread install([&] { result = installer().install("gopls", "c1", events.sink()); });
    ASSERT_TRUE(events.wait_for_line("downloading"));
    const pid_t group = std::stoi(read_file(dir_.path() / "go.pid"));
    // Guards group_gone: neither 0 nor 1 can be the group of a command started here, and waiting
    // on such a group would prove nothing.
    ASSERT_GT(group, 1);
    // How soon the install answers is tools_list_bench's.
    EXPECT_TRUE(installer().cancel("c1"));
    install.join();
    EXPECT_EQ(error_text(result), "the install was cancelled");
    EXPECT_EQ(events.all().back(), nlohmann::ordered_json({{"event", "cancelled"}, {"tool", "gopls"}}));
    EXPECT_TRUE(group_gone(group));
    // There was no earlier gopls to put back, so a cancelled first install must leave no folder at
    // all.
    EXPECT_FALSE(fs::exists(tools() / "gopls"));
    // A second cancel finds nothing.
    EXPECT_FALSE(installer().cancel("c1"));
}

// The opposite of the silent command: output never stops, so a time limit looked at only when
// reading runs dry would never be noticed. The deadline is lowered to three seconds to keep the
// test short.
TEST_F(ToolsTest, AToolPrintingWithoutPauseIsStoppedAtTheDeadline) {
    ScopedEnv mode("TOOLS_GO_MODE", "flood");
    ScopedEnv pidfile("TOOLS_PIDFILE", (dir_.path() / "go.pid").string());
    // The runner is handed over in the options, so the lower limit needs an Installer of its own
    // and leaves the fixture's one as it was.
    auto o = options();
    o.runner = std::make_shared<ProcessRunner>(std::chrono::milliseconds(3000));
    Installer lowered(o);
    auto result = lowered.install("shfmt", "f1", {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::install_command_failed);
    const std::string output = result.error().data().at("output").get<std::string>();
    EXPECT_TRUE(output.ends_with("\nit did not finish in time and was stopped")) << output;
    // Twelve kept lines have eleven newlines between them, and one more sets off the closing
    // notice, which makes 12.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 12);
    EXPECT_TRUE(group_gone(std::stoi(read_file(dir_.path() / "go.pid"))));
}

// One npm package provides both programs, so installing the JSON server makes the CSS server count
// as installed too. Removal then has two forms, and the order of the two uninstalls below brings
// out each in turn.
TEST_F(ToolsTest, RemovingAnNpmToolKeepsThePackageAnotherToolUses) {
    ScopedEnv bins("TOOLS_NPM_BINS", "vscode-json-language-server vscode-css-language-server");
    ASSERT_TRUE(installer().install("vscode-json-language-server", "j", {}));
    ASSERT_TRUE(installer().describe_tool(*find_tool("vscode-css-language-server")).installed);
    const auto package = tools() / "node_modules" / "vscode-langservers-extracted";
    const auto log = dir_.path() / "stand-ins.log";
    // Reads package.json afresh on each call, because its content is expected to change between
    // the checks.
    const auto dependencies = [&] {
        return nlohmann::json::parse(read_file(tools() / "package.json"))["dependencies"];
    };

    // The JSON server still needs the package, so only the CSS server's entry in .bin goes. The
    // one line in the log is the earlier npm install.
    auto css = installer().uninstall("vscode-css-language-server");
    ASSERT_TRUE(css) << css.error().message();
    EXPECT_FALSE(css->installed);
    EXPECT_EQ(count_lines(log), 1u);  // no npm uninstall
    EXPECT_TRUE(fs::exists(package));
    EXPECT_TRUE(dependencies().contains("vscode-langservers-extracted"));
    EXPECT_FALSE(fs::exists(tools() / "node_modules" / ".bin" / "vscode-css-language-server"));
    EXPECT_TRUE(fs::exists(tools() / "node_modules" / ".bin" / "vscode-json-language-server"));

    // Now no installed tool uses the package, so this removal does run npm uninstall, and the
    // folder and the dependency entry go with it.
    auto json = installer().uninstall("vscode-json-language-server");
    ASSERT_TRUE(json) << json.error().message();
    EXPECT_FALSE(json->installed);
    EXPECT_NE(read_file(log).find("npm uninstall --no-audit --no-fund --prefix " + tools().string() +
                                  " vscode-langservers-extracted\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(package));
    EXPECT_FALSE(dependencies().contains("vscode-langservers-extracted"));
}

TEST_F(ToolsTest, TheListProbesOnceAGeneration) {
    const auto count = dir_.path() / "probes";
    // This gopls adds a line to the probes file each time it is run, so the number of lines is the
    // number of probes.
    write_program(bin_ / "gopls", "echo probe >> '" + count.string() + "'\necho 'gopls v0.15.0'\n");
    const auto first = installer().list();
    const auto second = installer().list();
    EXPECT_EQ(first, second);
    EXPECT_EQ(count_lines(count), 1u);
    ASSERT_EQ(first.size(), tool_catalogue().size());
    const auto& gopls = *std::ranges::find(first, "gopls", &ToolInfo::name);
    EXPECT_TRUE(gopls.installed);
    // The program lies in bin_, outside the tools folder, so it is reported as installed but not
    // managed.
    EXPECT_FALSE(gopls.managed);
    EXPECT_EQ(gopls.version, "v0.15.0");
    const auto sqls = to_json(*std::ranges::find(first, "sqls", &ToolInfo::name));
    EXPECT_EQ(sqls["state"], "notInstalled");
    EXPECT_FALSE(sqls.contains("version"));
    EXPECT_FALSE(sqls.contains("path"));
    // An ended removal is a new generation.
    ASSERT_TRUE(installer().uninstall("sqls"));
    installer().list();
    EXPECT_EQ(count_lines(count), 2u);
}

TEST_F(ToolsTest, AGemIsStartedThroughItsLauncherAndOneWithoutAStubFails) {
    auto installed = installer().install("rubocop", "g1", {});
    ASSERT_TRUE(installed) << installed.error().message();
    EXPECT_EQ(installed->version, "1.2.3");
    // Runs the launcher itself. Its output names the gems folder under tools(), so the gem was
    // started with the folder it was installed into.
    const auto output = run_capture(tools() / "rubocop" / "rubocop", {}, path_value());
    EXPECT_EQ(output, "rubocop " + (tools() / "rubocop" / "gems").string() + " 1.2.3\n");

    // In this mode the gem command reports no failure but leaves no program to start. The error
    // comes from the look for the program after the install, and the new folder has to be cleared
    // away.
    ScopedEnv mode("TOOLS_GEM_MODE", "nostub");
    Events events;
    auto failed = installer().install("solargraph", "g2", events.sink());
    EXPECT_EQ(error_text(failed), "solargraph was not found after the install");
    EXPECT_FALSE(installer().describe_tool(*find_tool("solargraph")).installed);
    EXPECT_FALSE(fs::exists(tools() / "solargraph"));
    EXPECT_EQ(events.all().back()["event"], "failed");
}

TEST_F(ToolsTest, RustupAndDotnetToolsSayTheirManagerIsMissing) {
    // Debian 12 has neither: their tools answer the missing manager, and leave nothing behind.
    EXPECT_EQ(error_text(installer().install("rustfmt", "m1", {})),
              "rustup is not installed, or it is not on the PATH, so it cannot install this tool");
    EXPECT_EQ(error_text(installer().install("csharp-ls", "m2", {})),
              "dotnet is not installed, or it is not on the PATH, so it cannot install this tool");
    EXPECT_FALSE(fs::exists(tools() / "csharp-ls"));
    EXPECT_FALSE(fs::exists(tools() / ".previous-csharp-ls"));
}

// Tool names are matched by case: "prettier" is in the catalogue and "Prettier" is not. The
// refusal comes before the "started" event and before the request id is registered, so there is
// nothing to cancel.
TEST_F(ToolsTest, BadInputIsRefusedAndNothingIsWritten) {
    Events events;
    EXPECT_EQ(error_text(installer().install("Prettier", "b1", events.sink())),
              "Prettier is not a tool the editor installs");
    EXPECT_TRUE(events.all().empty());
    auto removed = installer().uninstall("no-such-tool");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().kind(), ErrorKind::install_unknown_tool);
    EXPECT_FALSE(installer().cancel("b1"));
    // Even the tools folder itself is not created for a refused request.
    EXPECT_FALSE(fs::exists(tools()));
}

}  // namespace
}  // namespace tarnwick::installer
