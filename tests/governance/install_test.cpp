#include "engine/install.h"

#include <sys/stat.h>

#include <future>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "support/log_test_support.h"
#include "support/window_stream.h"

namespace tarnwick::governance {
namespace {

using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

// A stand-in npm (or pnpm) whose install does what $NPM_MODE says: "lines" prints CRLF lines on both
// streams, bytes that are not UTF-8 and a megabyte of numbered lines; "eacces" fails as a denied
// global folder does; "wait" waits for the file $NPM_RELEASE; anything else puts a `quorrel` into
// the global folder. `prefix --global` answers $NPM_PREFIX with a CRLF.
constexpr std::string_view kManagerScript = R"SH(#!/bin/sh
echo "$*" >> "$NPM_PREFIX/calls"
if [ "$1" = prefix ] || [ "$1" = bin ]; then printf '%s\r\n' "$NPM_PREFIX"; exit 0; fi
case "$NPM_MODE" in
  lines)
    printf 'first\r\nsecond\r\n'
    printf 'warn one\r\n' >&2
    printf 'bad \377\376 bytes\n'
    i=0
    while [ $i -lt 20000 ]; do echo "line $i of a long output, padded to be about fifty"; i=$((i+1)); done
    printf 'no line end' >&2
    ;;
  eacces) echo "npm ERR! code EACCES" >&2; echo "npm ERR! Error: EACCES: permission denied" >&2; exit 1 ;;
  wait) while [ ! -f "$NPM_RELEASE" ]; do sleep 0.05; done ;;
  *) mkdir -p "$NPM_PREFIX/bin"; printf '#!/bin/sh\n' > "$NPM_PREFIX/bin/quorrel"; echo "added 1 package" ;;
esac
)SH";

class EngineInstall : public tarnwick::testing::TempHome {
protected:
    EngineInstall() {
        fs::create_directories(prefix());
        manager("npm");
    }
    void manager(const std::string& name) {
        write_file(bin() / name, kManagerScript);
        ::chmod((bin() / name).c_str(), 0755);
    }
    fs::path bin() const { return root() / "bin"; }
    fs::path prefix() const { return root() / "prefix"; }
    std::string calls() const { return read_file(prefix() / "calls"); }

    tarnwick::testing::ScopedEnv path_{"PATH", (root() / "bin").string() + ":/usr/bin:/bin"};
    tarnwick::testing::ScopedEnv prefix_env_{"NPM_PREFIX", (root() / "prefix").string()};
    tarnwick::testing::ScopedEnv mode_{"NPM_MODE", std::nullopt};
};

struct Line {
    std::string stream, text;
    bool operator==(const Line&) const = default;
};

TEST(EngineInstallRules, FirstLinesPermissionsAndTheElevatedCommand) {
    EXPECT_EQ(first_line_of("/usr/local\r\nmore"), "/usr/local");
    EXPECT_EQ(first_line_of("  /opt/x  "), "/opt/x");
    EXPECT_EQ(first_line_of(""), std::nullopt);
    EXPECT_EQ(first_line_of(" \r\n/x"), std::nullopt);

    EXPECT_TRUE(is_permission_denied(1, "npm ERR! code EAcces"));
    EXPECT_TRUE(is_permission_denied(243, "Access is denied."));
    EXPECT_FALSE(is_permission_denied(0, "permission denied"));
    EXPECT_FALSE(is_permission_denied(1, "network timeout"));

    EXPECT_TRUE(bin_dir_holds("/usr/local/bin", "/usr/local/bin/quorrel"));
    EXPECT_TRUE(bin_dir_holds("/usr/local/bin/", "/usr/local/bin/quorrel"));
    EXPECT_FALSE(bin_dir_holds("/usr/local/bi", "/usr/local/bin/quorrel"));

    auto command = elevated_command("C:\\npm.cmd", {"install", "--global"}, "C:\\bin", "C:\\t\\it's.log");
    ASSERT_EQ(command.size(), 5u);
    EXPECT_EQ(command[0], "powershell.exe");
    EXPECT_EQ(
        command[4],
        "try { $p = Start-Process -FilePath cmd.exe -ArgumentList '/C \"set \"PATH=C:\\bin\" && "
        "\"C:\\npm.cmd\" \"install\" \"--global\" > \"C:\\t\\it''s.log\" 2>&1\"' -Verb RunAs -Wait "
        "-PassThru -WindowStyle Hidden; exit $p.ExitCode } catch { if ($_.Exception.NativeErrorCode -eq "
        "1223) { exit 1223 } else { exit 1 } }");
}

TEST(EngineInstallRules, ThePlanTakesTheManagerThatHoldsAnOutdatedEngine) {
    const DetectedManager npm{.manager = PackageManager::npm, .global_bin = "/usr/local/bin"};
    const DetectedManager pnpm{.manager = PackageManager::pnpm, .global_bin = "/home/u/.local/share/pnpm"};
    const EngineAvailability outdated{.state = "outdated", .path = "/home/u/.local/share/pnpm/quorrel"};
    const EngineAvailability missing{.state = "missing"};
    EXPECT_EQ(
        to_json(choose_install_plan(missing, {})).dump(),
        R"({"state":"missing","manager":null,"argv":[],"display":"","globalBinDir":null,"network":true})");
    EXPECT_EQ(
        to_json(choose_install_plan(missing, {pnpm})).dump(),
        R"({"state":"missing","manager":"pnpm","argv":["pnpm","add","--global","quorrel@latest"],)"
        R"("display":"pnpm add --global quorrel@latest","globalBinDir":"/home/u/.local/share/pnpm","network":true})");
    EXPECT_EQ(choose_install_plan(outdated, {npm, pnpm}).manager, PackageManager::pnpm);
    EXPECT_EQ(choose_install_plan(missing, {npm, pnpm}).manager, PackageManager::npm);
    EXPECT_EQ(choose_install_plan({.state = "usable", .path = outdated.path}, {npm, pnpm}).manager,
              PackageManager::npm);
}

TEST_F(EngineInstall, TheGlobalFolderComesFromTheManagersPrefix) {
    EXPECT_EQ(global_bin_dir(PackageManager::npm), prefix() / "bin");
    auto plan = engine_install_plan_body();
    EXPECT_EQ(to_json(plan).dump(),
              R"({"state":"missing","manager":"npm","argv":["npm","install","--global",)"
              R"("quorrel@latest"],"display":"npm install --global quorrel@latest",)"
              R"("globalBinDir":")" +
                  (prefix() / "bin").string() + R"(","network":true})");
}

TEST_F(EngineInstall, EveryLineOfBothStreamsReachesTheSinkAndTheOutput) {
    tarnwick::testing::ScopedEnv mode("NPM_MODE", "lines");
    std::mutex mutex;
    std::vector<Line> lines;
    auto result = engine_install_body(false, [&](std::string_view stream, std::string_view line) {
        std::lock_guard lock(mutex);
        lines.push_back({std::string(stream), std::string(line)});
    });
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->exit_code, 0);
    EXPECT_FALSE(result->permission_denied);
    EXPECT_EQ(result->installed_at, std::nullopt);
    EXPECT_EQ(lines.size(), 20000u + 5u);
    std::vector<Line> out, err;
    for (const auto& l : lines) (l.stream == "stdout" ? out : err).push_back(l);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[0].text, "first");
    EXPECT_EQ(out[1].text, "second");
    EXPECT_EQ(out[2].text, "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes");
    EXPECT_EQ(out.back().text, "line 19999 of a long output, padded to be about fifty");
    EXPECT_EQ(err, (std::vector<Line>{{"stderr", "warn one"}, {"stderr", "no line end"}}));
    EXPECT_GT(result->output.size(), 1'000'000u);
    // Both streams go into the output as their lines arrive, so a stderr line may fall between two
    // of stdout's: only each stream's own order is fixed.
    const auto first = result->output.find("first\n"), second = result->output.find("second\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_NE(result->output.find("warn one\n"), std::string::npos);
    EXPECT_EQ(result->output.find('\r'), std::string::npos);
    EXPECT_TRUE(result->output.ends_with("\n"));
}

TEST_F(EngineInstall, AFinishedInstallNamesTheInstalledFileAndADeniedOneIsTold) {
    auto installed = engine_install_body(false, {});
    ASSERT_TRUE(installed) << installed.error().message();
    EXPECT_EQ(installed->installed_at, (prefix() / "bin" / "quorrel").string());
    EXPECT_EQ(installed->output, "added 1 package\n");
    EXPECT_NE(calls().find("install --global quorrel@latest"), std::string::npos);

    tarnwick::testing::ScopedEnv mode("NPM_MODE", "eacces");
    auto denied = engine_install_body(false, {});
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->exit_code, 1);
    EXPECT_TRUE(denied->permission_denied);
    EXPECT_FALSE(denied->elevated);
    EXPECT_FALSE(denied->cancelled);
    // There is no elevation prompt to retry with here.
    auto elevated = engine_install_body(true, {});
    ASSERT_FALSE(elevated);
    EXPECT_EQ(elevated.error().kind_name(), "engineInstallElevationNotOffered");
}

TEST_F(EngineInstall, NoManagerIsRefusedBeforeAnythingRuns) {
    fs::remove(bin() / "npm");
    // The system's own npm is not to be found either.
    tarnwick::testing::ScopedEnv only_ours("PATH", bin().string());
    EXPECT_EQ(engine_install_plan_body().manager, std::nullopt);
    auto refused = engine_install_body(false, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "engineInstallNoManager");
    // pnpm alone is taken.
    manager("pnpm");
    EXPECT_EQ(engine_install_plan_body().argv,
              (std::vector<std::string>{"pnpm", "add", "--global", "quorrel@latest"}));
    EXPECT_EQ(engine_install_plan_body().global_bin_dir, prefix().string());
}

class EngineInstallCommands : public tarnwick::testing::TempHome {
protected:
    EngineInstallCommands() {
        write_file(root() / "bin" / "npm", kManagerScript);
        ::chmod((root() / "bin" / "npm").c_str(), 0755);
        fs::create_directories(root() / "prefix");
    }
    std::shared_ptr<tarnwick::testing::KeptReply> send(std::string cmd, nlohmann::json args) {
        auto reply = std::make_shared<tarnwick::testing::KeptReply>();
        EXPECT_TRUE(app::dispatch_command(served_.app, app::CommandCall(shell::Invocation{
                                                           std::move(cmd), "main", std::move(args), reply})));
        return reply;
    }

    tarnwick::testing::ScopedEnv path_{"PATH", (root() / "bin").string() + ":/usr/bin:/bin"};
    tarnwick::testing::ScopedEnv prefix_env_{"NPM_PREFIX", (root() / "prefix").string()};
    tarnwick::testing::ScopedEnv mode_{"NPM_MODE", "wait"};
    tarnwick::testing::ScopedEnv release_{"NPM_RELEASE", (root() / "release").string()};
    tarnwick::testing::ServedApp served_{app::Runtime::Options{.workers = 2, .blocking = 4}};
};

TEST_F(EngineInstallCommands, ASecondInstallIsBusyAndTheLinesReachThePage) {
    using namespace std::chrono_literals;
    tarnwick::testing::WindowStream page(served_.shell.port(), served_.shell.token(), "main");
    for (int i = 0; i < 2000 && std::ranges::count(served_.shell.window_labels(), "main") == 0; ++i)
        std::this_thread::sleep_for(10ms);

    EXPECT_EQ(send("engine_status", nlohmann::json::object())->wait().json_text,
              R"({"available":false,"state":"missing","version":null,"minimum":"0.3.0","path":null,)"
              R"("testAvailable":false,"testMinimum":"0.14.0"})");
    for (const auto& args : {nlohmann::json::object(), nlohmann::json{{"elevated", "true"}}})
        EXPECT_FALSE(send("engine_install", args)->wait().ok) << args.dump();
    EXPECT_TRUE(read_file(root() / "prefix" / "calls").empty());

    auto first = send("engine_install", {{"elevated", false}});
    ASSERT_TRUE(tarnwick::testing::wait_until(
        [&] { return read_file(root() / "prefix" / "calls").find("install") != std::string::npos; }));
    auto busy = tarnwick::testing::answer_error(send("engine_install", {{"elevated", false}})->wait());
    EXPECT_EQ(busy["kind"], "engineInstallBusy");
    // The plan stays at hand meanwhile.
    EXPECT_TRUE(send("engine_install_plan", nlohmann::json::object())->wait().ok);
    write_file(root() / "release", "");
    auto done = tarnwick::testing::answer_value(first->wait(60s));
    EXPECT_EQ(done["exitCode"], 0);
    EXPECT_EQ(done["status"]["state"], "missing");

    // Free again, and its lines go to the windows as they come.
    tarnwick::testing::ScopedEnv mode("NPM_MODE", "eacces");
    auto denied = tarnwick::testing::answer_value(send("engine_install", {{"elevated", false}})->wait(60s));
    EXPECT_TRUE(denied["permissionDenied"]);
    auto lines = page.wait_events("engine_install_output", 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].dump(), R"({"line":"npm ERR! code EACCES","stream":"stderr"})");
    auto elevated = tarnwick::testing::answer_error(send("engine_install", {{"elevated", true}})->wait());
    EXPECT_EQ(elevated["kind"], "engineInstallElevationNotOffered");
}

}  // namespace
}  // namespace tarnwick::governance
