// The build commands through the real dispatcher and the loopback shell.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/lifecycle.h"
#include "app/project_work.h"
#include "buildproject/commands.h"
#include "machine/preferences.h"
#include "platform/process.h"
#include "support/window_stream.h"
#include "threads/thread_fixture.h"

namespace tarnwick::buildproject {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Each test sends commands through the dispatcher into a served app and reads the replies, with
// small shell scripts in place of the build tools. The fixture makes one thread with a worktree of
// the repository "app" and trusts the work folder, so a test only adds a marker file such as
// go.mod to make the worktree buildable. A build runs beside the test, so process ids, running
// state and process ends are polled against a deadline, while results come through the kept reply.
class BuildCommands : public threads::testing::ThreadsTest {
protected:
    BuildCommands() : path_("PATH", (root() / "bin").string() + ":" + std::getenv("PATH")) {
        auto created = threads::create_thread_with_worktrees(served_.state.threads, threads_folder(),
                                                             new_thread("Builds", {repo("app")}));
        EXPECT_TRUE(created) << created.error().message();
        // A constructor cannot use the fatal ASSERT macros, so a failed creation is recorded and
        // leaves an empty record rather than reading the value of an error.
        thread_ = created.value_or(threads::ThreadRecord{});
        // The repositories' own build tools run in a trusted folder only.
        EXPECT_TRUE(machine::set_folder_trust(work(), true));
    }
    // Hands back the reply holder instead of the answer, so a test can leave a long build running
    // and send more commands. The check here covers only the dispatch itself: a refused build
    // still passes it, and its error arrives through the reply.
    std::shared_ptr<tarnwick::testing::KeptReply> send(std::string cmd, const json& args) {
        auto reply = std::make_shared<tarnwick::testing::KeptReply>();
        EXPECT_TRUE(app::dispatch_command(
            served_.app,
            app::CommandCall(shell::Invocation{std::move(cmd), "main", json::parse(args.dump()), reply})));
        return reply;
    }
    // The channel number is what wait_channel_end later waits on, so two runs in one test need
    // different numbers.
    json run_args(std::string thread_id, std::uint64_t channel) const {
        return {
            {"threadId", std::move(thread_id)}, {"rebuild", false}, {"onEvent", {{"__channel", channel}}}};
    }
    // The name must be the command the build calls, and the file needs its execute bit to be run
    // from PATH.
    void stand_in(const std::string& name, const std::string& body) {
        const fs::path file = root() / "bin" / name;
        tarnwick::testing::write_file(file, "#!/bin/sh\n" + body);
        fs::permissions(file, fs::perms::owner_all);
    }
    // The condition is tested before the deadline, so one that came true during the last sleep
    // still counts. The steady clock keeps the limit unaffected by changes to the system time.
    static bool within(int seconds, const std::function<bool()>& ready) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (!ready()) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Members are built in this order and destroyed in reverse, so PATH is changed before the app
    // exists and stays changed until the app is gone.
    tarnwick::testing::ScopedEnv path_;
    tarnwick::testing::ServedApp served_;
    threads::ThreadRecord thread_;
};

TEST_F(BuildCommands, ASecondRunIsRefusedAndACancelEndsTheTree) {
    tarnwick::testing::WindowStream stream(served_.shell.port(), served_.shell.token(), "main");
    // The commands name the window "main", so the stream must be registered under that label
    // before a build sends events to it.
    ASSERT_TRUE(within(20, [&] { return std::ranges::count(served_.shell.window_labels(), "main") > 0; }));
    const fs::path worktree = thread_.roots[0].worktree;
    tarnwick::testing::write_file(worktree / "go.mod", "module x\n");
    const fs::path pids = root() / "pids";
    // The script records its background sleep first, then itself, which gives a child and its
    // parent to look for. Ending the shell alone would leave the child alive and fail the test.
    stand_in("go", "sleep 300 &\necho $! > '" + pids.string() + "'\necho $$ >> '" + pids.string() +
                       "'\necho running\nsleep 300\n");
    auto first = send("build_run", run_args(thread_.id, 1));
    // Without this wait the second run could arrive before the first has marked the thread as
    // building.
    ASSERT_TRUE(within(20, [&] { return served_.state.builds.is_building(thread_.id); }));

    auto second = send("build_run", run_args(thread_.id, 2));
    auto refused = tarnwick::testing::answer_error(second->wait());
    EXPECT_EQ(refused["kind"], "buildAlreadyRunning");
    EXPECT_EQ(refused["message"],
              "a build is already running in the Thread " + thread_.id + ". Nothing was started.");
    EXPECT_FALSE(first->now().has_value());

    std::vector<pid_t> tree;
    // Two newlines mean both ids are fully written; the file exists earlier, with one id or none.
    ASSERT_TRUE(within(20, [&] {
        auto text = tarnwick::testing::read_file(pids);
        return std::count(text.begin(), text.end(), '\n') == 2;
    }));
    {
        auto text = tarnwick::testing::read_file(pids);
        // stoi stops at the first character that is no digit, so "120\n118\n" gives 120, then 118
        // from the text after the newline.
        tree = {std::stoi(text), std::stoi(text.substr(text.find('\n') + 1))};
    }
    for (pid_t pid : tree) ASSERT_GT(pid, 1);
    // A project's close sees the build among its thread's live work.
    tarnwick::testing::write_file(
        data_dir() / "projects" / "p.json",
        json({{"id", "p"}, {"root", work().string()}, {"threadIds", {thread_.id}}, {"open", true}}).dump());
    auto& state = served_.state;
    auto live = app::project_live_work(state.threads, state.terminals, state.sessions, state.runs, "p",
                                       &state.processes, &state.builds);
    ASSERT_TRUE(live) << live.error().message();
    EXPECT_EQ(live->runs, std::vector<std::string>{"a build of \u201cBuilds\u201d (" + thread_.id + ")"});
    EXPECT_EQ(tarnwick::testing::answer_value(send("build_cancel", {{"threadId", thread_.id}})->wait()),
              json());
    // A cancelled build answers as a value with its own status, not as an error.
    auto result = tarnwick::testing::answer_value(first->wait(std::chrono::seconds(30)));
    EXPECT_EQ(result["status"], "cancelada");
    EXPECT_EQ(result["errors"], 0);
    EXPECT_TRUE(stream.wait_channel_end(1));
    // A zombie counts as ended: it no longer runs and only waits to be reaped.
    EXPECT_TRUE(within(20, [&] {
        return std::ranges::none_of(tree, [](pid_t pid) {
            auto entry = platform::read_process(pid);
            return entry && entry->state != 'Z';
        });
    }));
    // The thread is free again; a cancel with nothing running answers null.
    EXPECT_FALSE(served_.state.builds.is_building(thread_.id));
    EXPECT_EQ(tarnwick::testing::answer_value(send("build_cancel", {{"threadId", thread_.id}})->wait()),
              json());
}

TEST_F(BuildCommands, DeletingTheThreadMidBuildLeavesNoProcess) {
    // Only the deletion step is run from the startup list, and it must come before thread_delete
    // is sent.
    for (const auto& step : app::startup_steps())
        if (step.name == "[deletion]") step.run(served_.app);
    tarnwick::testing::write_file(fs::path(thread_.roots[0].worktree) / "go.mod", "module x\n");
    const fs::path pid_file = root() / "pid";
    // exec turns the shell into sleep under the same id, so the id written is that of the one
    // process to watch.
    stand_in("go", "echo $$ > '" + pid_file.string() + "'\nexec sleep 300\n");
    auto build = send("build_run", run_args(thread_.id, 1));
    // The redirection creates the file before echo fills it, and stoi throws on empty text, so
    // existence alone is not enough.
    ASSERT_TRUE(
        within(20, [&] { return fs::exists(pid_file) && !tarnwick::testing::read_file(pid_file).empty(); }));
    const pid_t pid = std::stoi(tarnwick::testing::read_file(pid_file));
    ASSERT_GT(pid, 1);
    // The uncommitted go.mod leaves the worktree dirty, hence the confirmation flags.
    EXPECT_EQ(
        tarnwick::testing::answer_value(
            send("thread_delete", {{"id", thread_.id}, {"confirmDirty", true}, {"confirmUnmerged", true}})
                ->wait()),
        json());
    auto result = tarnwick::testing::answer_value(build->wait(std::chrono::seconds(30)));
    EXPECT_EQ(result["status"], "cancelada");
    EXPECT_TRUE(within(20, [&] {
        auto entry = platform::read_process(pid);
        return !entry || entry->state == 'Z';
    }));
    EXPECT_TRUE(within(20, [&] { return served_.state.threads.list_threads().value().empty(); }));
}

TEST_F(BuildCommands, AnUnknownThreadIsRefusedBeforeAnythingIsSent) {
    auto refused = tarnwick::testing::answer_error(send("build_run", run_args("nope", 1))->wait());
    EXPECT_EQ(refused["kind"], "threadNotFound");
    // Arguments without rebuild and onEvent must also come back as an error reply.
    auto missing = tarnwick::testing::answer_error(send("build_run", {{"threadId", thread_.id}})->wait());
    EXPECT_FALSE(missing.is_discarded());
}

TEST_F(BuildCommands, AnUntrustedFolderIsNotBuiltItsGradleWrapperNotRunUntilTrusted) {
    ASSERT_TRUE(machine::set_folder_trust(work(), false));
    const fs::path worktree = thread_.roots[0].worktree;
    // The marker lies outside the worktree and is written only by the wrapper, so its absence
    // shows that the wrapper did not run.
    const fs::path ran = root() / "gradlew-ran";
    tarnwick::testing::write_file(worktree / "build.gradle", "\n");
    tarnwick::testing::write_file(worktree / "gradlew", "#!/bin/sh\necho ran >> '" + ran.string() + "'\n");
    fs::permissions(worktree / "gradlew", fs::perms::owner_all);
    auto refused = tarnwick::testing::answer_error(send("build_run", run_args(thread_.id, 4))->wait());
    EXPECT_EQ(refused["kind"], "folderNotTrusted");
    EXPECT_EQ(refused["data"]["folder"], worktree.string());
    EXPECT_FALSE(fs::exists(ran));
    EXPECT_FALSE(served_.state.builds.is_building(thread_.id));

    // The same thread builds once trust is given, so the refusal leaves nothing behind that blocks
    // a later run.
    ASSERT_TRUE(machine::set_folder_trust(work(), true));
    auto result = tarnwick::testing::answer_value(
        send("build_run", run_args(thread_.id, 5))->wait(std::chrono::seconds(30)));
    EXPECT_EQ(result["status"], "correcta");
    EXPECT_TRUE(fs::exists(ran));
}

TEST_F(BuildCommands, AFinishedBuildAnswersAndEndsItsChannel) {
    tarnwick::testing::WindowStream stream(served_.shell.port(), served_.shell.token(), "main");
    ASSERT_TRUE(within(20, [&] { return std::ranges::count(served_.shell.window_labels(), "main") > 0; }));
    tarnwick::testing::write_file(fs::path(thread_.roots[0].worktree) / "go.mod", "module x\n");
    // The script exits at once with status 0, so the channel must get its end even for a very
    // short build.
    stand_in("go", "echo hello\n");
    auto result = tarnwick::testing::answer_value(
        send("build_run", run_args(thread_.id, 3))->wait(std::chrono::seconds(30)));
    EXPECT_EQ(result["status"], "correcta");
    EXPECT_TRUE(stream.wait_channel_end(3));
}

}  // namespace
}  // namespace tarnwick::buildproject
