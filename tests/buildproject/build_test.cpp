// Whole builds of small projects: the real cargo, go and tsc of this machine, and stand-ins of our own
// on PATH for the tools it lacks or for behaviour a real tool does not show on demand.
#include <signal.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "buildproject/build.h"
#include "platform/process.h"
#include "support/build_paths.h"
#include "support/escapees.h"
#include "support/temp_home.h"

namespace tarnwick::buildproject {
namespace {

using tarnwick::testing::read_file;
using tarnwick::testing::write_file;
using Clock = std::chrono::steady_clock;

std::string event_type(const ProgressEvent& e) {
    constexpr const char* kTypes[] = {"started", "step", "output", "message", "progress"};
    return kTypes[e.index()];
}

// A build's events as they came, safe to read while the build runs.
class Recorder {
public:
    EventSink sink() {
        return [this](ProgressEvent e) {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(e));
        };
    }
    std::vector<ProgressEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<BuildMessage> messages() {
        std::vector<BuildMessage> out;
        for (const auto& e : events())
            if (auto m = std::get_if<progress::Message>(&e)) out.push_back(m->message);
        return out;
    }
    std::string output() {
        std::string out;
        for (const auto& e : events())
            if (auto o = std::get_if<progress::Output>(&e)) out += o->text;
        return out;
    }
    bool wait_output(std::string_view needle) {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            if (output().find(needle) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<ProgressEvent> events_;
};

bool process_alive(pid_t pid) {
    auto entry = platform::read_process(pid);
    return entry && entry->state != 'Z';
}

// Waits until none of the processes runs any more.
bool all_gone(const std::vector<pid_t>& pids) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        bool any = false;
        for (pid_t pid : pids) any = any || process_alive(pid);
        if (!any) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class Builds : public ::testing::Test {
protected:
    Builds() : path_("PATH", (dir_.path() / "bin").string() + ":" + std::getenv("PATH")) {
        fs::create_directories(dir_.path() / "bin");
    }
    fs::path root(const std::string& name) const { return dir_.path() / "roots" / name; }
    void stand_in(const std::string& name, const std::string& body) {
        const fs::path file = dir_.path() / "bin" / name;
        write_file(file, "#!/bin/sh\n" + body);
        fs::permissions(file, fs::perms::owner_all);
    }
    Result<BuildResult> build(const std::vector<fs::path>& roots, bool rebuild = false) {
        return run_thread_build(manager_, "t1", roots, rebuild, recorder_.sink());
    }

    tarnwick::testing::TempDir dir_;
    tarnwick::testing::ScopedEnv path_;
    BuildManager manager_;
    Recorder recorder_;
};

TEST_F(Builds, ARealCargoBuildGivesTheErrorWithItsPlaceAndHidesArtifacts) {
    tarnwick::testing::ScopedEnv target("CARGO_TARGET_DIR", (dir_.path() / "target").string());
    write_file(root("crate") / "Cargo.toml",
               "[package]\nname = \"demo\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
    write_file(root("crate") / "src/main.rs", "fn main() {\n    let x: i32 = \"a\";\n}\n");
    auto result = build({root("crate")}, true);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->status, BuildStatus::conErrores);
    EXPECT_GE(result->errors, 1u);
    auto messages = recorder_.messages();
    std::erase_if(messages, [](const BuildMessage& m) { return m.severity != Severity::error; });
    ASSERT_FALSE(messages.empty()) << recorder_.output();
    EXPECT_EQ(messages[0].file, (root("crate") / "src/main.rs").string());
    EXPECT_EQ(messages[0].line, 2u);
    EXPECT_EQ(messages[0].column, 18u);
    EXPECT_EQ(recorder_.output().find("compiler-artifact"), std::string::npos);
    EXPECT_NE(recorder_.output().find("Process finished with exit code 101"), std::string::npos);
    // Clean, then Build, each announced before it runs.
    std::vector<std::string> titles;
    for (const auto& e : recorder_.events())
        if (auto step = std::get_if<progress::Step>(&e)) titles.push_back(step->title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Clean", "Build"}));
    EXPECT_EQ(event_type(recorder_.events().front()), "started");
}

TEST_F(Builds, ARealGoBuildOfABrokenModule) {
    tarnwick::testing::ScopedEnv cache("GOCACHE", (dir_.path() / "gocache").string());
    tarnwick::testing::ScopedEnv toolchain("GOTOOLCHAIN", "local");
    write_file(root("mod") / "go.mod", "module demo\n\ngo 1.19\n");
    write_file(root("mod") / "main.go",
               "package main\n\nfunc main() {\n\tvar s = \"\u00e9t\u00e9\"; _ = s + undefinedName\n}\n");
    auto result = build({root("mod")});
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->status, BuildStatus::conErrores);
    auto messages = recorder_.messages();
    ASSERT_FALSE(messages.empty()) << recorder_.output();
    EXPECT_EQ(messages[0].file, (root("mod") / "main.go").string());
    EXPECT_EQ(messages[0].line, 4u);
    EXPECT_NE(messages[0].text.find("undefined"), std::string::npos);
    // go counts bytes (each é is two); the page gets UTF-16 units.
    EXPECT_EQ(messages[0].column, 25u);
}

TEST_F(Builds, ARealTscOnATwoFileProject) {
    const fs::path tsc = fs::path(TARNWICK_SOURCE_DIR) / "web/node_modules/typescript/bin/tsc";
    ASSERT_TRUE(fs::is_regular_file(tsc)) << "run scripts/deps";
    fs::create_directories(root("ts") / "node_modules/.bin");
    fs::create_symlink(tsc, root("ts") / "node_modules/.bin/tsc");
    write_file(root("ts") / "tsconfig.json", R"({"compilerOptions":{"strict":true},"include":["src"]})");
    write_file(root("ts") / "src/a.ts", "export const a: number = 1;\n");
    write_file(root("ts") / "src/b.ts", "import { a } from './a';\nconst s: string = a;\n");
    auto result = build({root("ts")});
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->status, BuildStatus::conErrores);
    auto messages = recorder_.messages();
    ASSERT_EQ(messages.size(), 1u) << recorder_.output();
    EXPECT_EQ(messages[0].file, (root("ts") / "src/b.ts").string());
    EXPECT_EQ(messages[0].line, 2u);
    EXPECT_EQ(messages[0].column, 7u);
    EXPECT_EQ(messages[0].text, "Type 'number' is not assignable to type 'string'.");
}

TEST_F(Builds, MavenThroughAStandInReplayingItsOutput) {
    write_file(root("mvn") / "pom.xml", "<project/>");
    write_file(root("mvn") / "src/A.java", "class A {\n  int y = x;\n}\n");
    stand_in("mvn",
             "echo '[INFO] Compiling 1 source file'\n"
             "echo \"[ERROR] $PWD/src/A.java:[2,11] cannot find symbol\"\n"
             "echo '[ERROR]   symbol:   variable x'\n"
             "echo '[INFO] BUILD FAILURE'\nexit 1\n");
    auto result = build({root("mvn")});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, BuildStatus::conErrores);
    EXPECT_EQ(result->errors, 1u);
    auto messages = recorder_.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "cannot find symbol\nsymbol:   variable x");
    EXPECT_EQ(messages[0].column, 11u);
}

TEST_F(Builds, GradleThroughAStandInWithJavacAndKotlinLines) {
    write_file(root("g") / "build.gradle", "");
    write_file(root("g") / "gradlew",
               "#!/bin/sh\n"
               "echo '> Task :compileJava'\n"
               "echo \"$PWD/src/A.java:3: error: ';' expected\"\n"
               "echo '        int x = 1'\n"
               "echo '                 ^'\n"
               "echo \"w: file://$PWD/src/B.kt:2:5 Parameter 'p' is never used\"\n"
               "echo 'BUILD FAILED'\nexit 1\n");
    fs::permissions(root("g") / "gradlew", fs::perms::owner_all);
    auto result = build({root("g")});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->errors, 1u);
    EXPECT_EQ(result->warnings, 1u);
    auto messages = recorder_.messages();
    ASSERT_EQ(messages.size(), 2u) << recorder_.output();
    EXPECT_EQ(messages[0].column, 18u);
    EXPECT_EQ(messages[1].file, (root("g") / "src/B.kt").string());
    bool labelled = false;
    for (const auto& e : recorder_.events())
        if (auto p = std::get_if<progress::Progress>(&e))
            labelled = labelled || p->text == "Running :compileJava";
    EXPECT_TRUE(labelled);
    std::vector<std::string> commands;
    for (const auto& e : recorder_.events())
        if (auto step = std::get_if<progress::Step>(&e)) commands.push_back(step->command);
    EXPECT_EQ(commands, std::vector<std::string>{"gradlew --console=plain classes testClasses"});
}

TEST_F(Builds, OneWarningPrintedTwiceIsOneMessageCountedOnce) {
    write_file(root("c") / "Cargo.toml", "");
    const std::string line =
        R"({"reason":"compiler-message","message":{"level":"warning","message":"unused","rendered":"warning: unused","spans":[{"is_primary":true,"file_name":"src/main.rs","line_start":1,"column_start":1}]}})";
    stand_in("cargo",
             "echo '" + line + "'\necho '" + line + "'\nprintf 'last line\\r\\r\\n'\nprintf 'no newline'\n");
    auto result = build({root("c")});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, BuildStatus::correcta);
    EXPECT_EQ(result->warnings, 1u);
    EXPECT_EQ(recorder_.messages().size(), 1u);
    EXPECT_NE(recorder_.output().find("last line\nno newline\n"), std::string::npos);
}

TEST_F(Builds, AFloodOfLinesComesInFewEventsInTheOrderOfTheLines) {
    write_file(root("m") / "go.mod", "");
    write_file(root("m") / "main.go", "");
    stand_in("go", "seq 1 20000\necho \"$PWD/main.go:1:2: undefined: x\"\nseq 20001 40000\nexit 1\n");
    auto result = build({root("m")});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->errors, 1u);
    std::string expected;
    for (int i = 1; i <= 40000; ++i) {
        expected += std::to_string(i) + "\n";
        if (i == 20000) expected += (root("m") / "main.go").string() + ":1:2: undefined: x\n";
    }
    // The message follows its own line; go's parser holds it for one more line, which may see a
    // continuation.
    std::string before_message;
    std::size_t outputs = 0;
    for (const auto& e : recorder_.events()) {
        if (auto o = std::get_if<progress::Output>(&e)) {
            ++outputs;
            before_message += o->text;
        } else if (std::holds_alternative<progress::Message>(e)) {
            break;
        }
    }
    const std::string through_error = expected.substr(0, expected.find("20001\n"));
    EXPECT_TRUE(before_message == through_error || before_message == through_error + "20001\n")
        << before_message.substr(before_message.size() > 100 ? before_message.size() - 100 : 0);
    const std::string output = recorder_.output();
    ASSERT_EQ(output.substr(0, expected.size()), expected);
    EXPECT_LT(outputs, 40000u / 10) << "lines read together are sent together";
}

TEST_F(Builds, FailuresWithoutMessagesAMissingProgramAndTwoRoots) {
    write_file(root("a") / "go.mod", "");
    write_file(root("b") / "go.mod", "");
    write_file(root("none") / "README", "");
    stand_in("go", "echo 'first line'\necho '\x1b[31mboom\x1b[0m'\necho '{\"json\":1}'\nexit 3\n");
    auto result = build({root("a"), root("none"), root("b")});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, BuildStatus::conErrores);
    EXPECT_EQ(result->errors, 2u);  // both roots are built
    auto messages = recorder_.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].text, "boom");
    EXPECT_EQ(messages[1].severity, Severity::info);
    EXPECT_EQ(messages[1].text, no_build_tool_text);
    EXPECT_EQ(messages[2].root, root("b").string());

    // No output at all: the command and its code.
    Recorder quiet;
    stand_in("go", "exit 7\n");
    auto silent = run_thread_build(manager_, "t1", {root("a")}, false, quiet.sink());
    ASSERT_TRUE(silent);
    ASSERT_EQ(quiet.messages().size(), 1u);
    EXPECT_EQ(quiet.messages()[0].text, "go build ./... exited with code 7");

    // A program that cannot start: one output, one error, no exit line, later steps not run.
    Recorder missing;
    write_file(root("rust") / "Cargo.toml", "");
    tarnwick::testing::ScopedEnv empty_path("PATH", (dir_.path() / "bin").string());
    auto none = run_thread_build(manager_, "t1", {root("rust")}, true, missing.sink());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, BuildStatus::conErrores);
    EXPECT_EQ(none->errors, 1u);
    ASSERT_EQ(missing.messages().size(), 1u);
    EXPECT_TRUE(missing.messages()[0].text.starts_with("cannot start cargo: ")) << missing.messages()[0].text;
    EXPECT_EQ(missing.output(), missing.messages()[0].text + "\n");
}

TEST_F(Builds, AThreadWithoutRootsAndASecondBuildOfOneThread) {
    auto empty = build({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, BuildStatus::correcta);
    EXPECT_TRUE(recorder_.events().empty());
    EXPECT_TRUE(
        to_json(*empty).dump().starts_with(R"({"status":"correcta","errors":0,"warnings":0,"durationMs":)"));

    auto held = manager_.register_build("t1");
    ASSERT_TRUE(held);
    auto refused = build({root("a")});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "buildAlreadyRunning");
    EXPECT_TRUE(recorder_.events().empty());
    manager_.release_build("t1");
    EXPECT_TRUE(build({}));
}

TEST_F(Builds, ACancelEndsTheStepsWholeTree) {
    write_file(root("c") / "Cargo.toml", "");
    const std::string early =
        R"({"reason":"compiler-message","message":{"level":"error","message":"early","spans":[]}})";
    stand_in("cargo", "echo '" + early + "'\nsleep 300 &\necho $! > \"" + (dir_.path() / "pids").string() +
                          "\"\necho $$ >> \"" + (dir_.path() / "pids").string() +
                          "\"\necho started\nsleep 300\n");
    std::optional<Result<BuildResult>> result;
    std::thread builder([&] { result = build({root("c"), root("c")}); });
    ASSERT_TRUE(recorder_.wait_output("started\n"));
    EXPECT_EQ(recorder_.messages().size(), 1u);
    std::vector<pid_t> pids;
    for (std::size_t at = 0, end; (end = read_file(dir_.path() / "pids").find('\n', at)) != std::string::npos;
         at = end + 1)
        pids.push_back(std::stoi(read_file(dir_.path() / "pids").substr(at, end - at)));
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_TRUE(manager_.is_building("t1"));
    const auto before = recorder_.events().size();
    manager_.stop_thread_build("t1");
    builder.join();
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->status, BuildStatus::cancelada);
    EXPECT_EQ((*result)->errors, 1u);  // the counts so far stay
    EXPECT_TRUE(all_gone(pids));
    EXPECT_EQ(recorder_.events().size(), before);  // nothing more, the second root not built
    EXPECT_FALSE(manager_.is_building("t1"));
}

TEST_F(Builds, TheExitStopsEveryBuild) {
    write_file(root("g") / "go.mod", "");
    stand_in("go", "echo up\nexec sleep 300\n");
    std::optional<Result<BuildResult>> result;
    std::thread builder([&] { result = build({root("g")}); });
    ASSERT_TRUE(recorder_.wait_output("up\n"));
    manager_.kill_all_builds();
    builder.join();
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->status, BuildStatus::cancelada);
}

// What a step's tool started in a session of its own or deaf to the hang-up goes with the step,
// whether the step ends by itself or the build is cancelled.
TEST_F(Builds, WhatAStepStartedEndsWithItWhereverItWent) {
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "the step ends");
        tarnwick::testing::KeptJobs kept;
        ASSERT_TRUE(kept.ok());
        tarnwick::testing::Escapees escapees(dir_.path() / (cancelled ? "cancelled" : "ends"));
        write_file(root("g") / "go.mod", "");
        stand_in("go", escapees.script() + (cancelled ? "echo started\nexec sleep 300\n" : "echo done\n"));
        std::optional<Result<BuildResult>> result;
        std::thread builder([&] { result = build({root("g")}); });
        if (cancelled) {
            EXPECT_TRUE(recorder_.wait_output("started\n"));
            manager_.stop_thread_build("t1");
        }
        builder.join();
        ASSERT_TRUE(result && *result);
        EXPECT_EQ((*result)->status, cancelled ? BuildStatus::cancelada : BuildStatus::correcta);
        EXPECT_TRUE(escapees.none_left()) << escapees.describe_left();
    }
}

TEST_F(Builds, ADaemonHoldingTheOutputEndsSoonAfterTheStep) {
    write_file(root("g") / "go.mod", "");
    stand_in("go",
             "(sleep 300; echo never) &\necho $! > \"" + (dir_.path() / "pid").string() + "\"\necho done\n");
    // The build ends without the daemon's line and takes the daemon with it; how soon after the
    // step it ends is build_daemon_bench's.
    auto result = build({root("g")});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, BuildStatus::correcta);
    EXPECT_EQ(recorder_.output().find("never"), std::string::npos);
    EXPECT_TRUE(all_gone({static_cast<pid_t>(std::stoi(read_file(dir_.path() / "pid")))}));
    EXPECT_NE(recorder_.output().find("done\n\nProcess finished with exit code 0\n"), std::string::npos);
}

TEST_F(Builds, ASignalledStepReportsTheSignal) {
    write_file(root("g") / "go.mod", "");
    stand_in("go", "kill -9 $$\n");
    auto result = build({root("g")});
    ASSERT_TRUE(result);
    EXPECT_NE(recorder_.output().find("Process finished with exit code signal"), std::string::npos);
    ASSERT_EQ(recorder_.messages().size(), 1u);
    EXPECT_EQ(recorder_.messages()[0].text, "go build ./... exited with code signal");
}

TEST(StepPrograms, ResolvedByPathOrWorkingFolder) {
    tarnwick::testing::TempDir dir;
    write_file(dir.path() / "bin/tool", "#!/bin/sh\n");
    fs::permissions(dir.path() / "bin/tool", fs::perms::owner_all);
    write_file(dir.path() / "work/tool", "#!/bin/sh\n");
    fs::permissions(dir.path() / "work/tool", fs::perms::owner_all);
    BuildStep step{
        .program = "tool", .cwd = dir.path() / "work", .env = {{"Path", (dir.path() / "bin").string()}}};
    EXPECT_EQ(resolve_step_program(step), (dir.path() / "bin/tool").string());
    step.env.clear();
    tarnwick::testing::ScopedEnv path("PATH", "/nowhere");
    EXPECT_EQ(resolve_step_program(step), "tool");
    step.program = "./tool";
    EXPECT_EQ(resolve_step_program(step), (dir.path() / "work/./tool").string());
}

}  // namespace
}  // namespace tarnwick::buildproject
