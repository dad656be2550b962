// The process commands through the real dispatcher and the real loopback shell: a window's event
// stream sees runconfig_exited and the end of the run's channel.
#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/project_work.h"
#include "machine/preferences.h"
#include "runconfig/commands.h"
#include "support/window_stream.h"
#include "threads/thread_fixture.h"

namespace tarnwick::runconfig {
namespace {

using nlohmann::json;

class RunProcessCommands : public threads::testing::ThreadsTest {
protected:
    RunProcessCommands() {
        auto created = threads::create_thread_with_worktrees(served_.state.threads, threads_folder(),
                                                             new_thread("Runs", {repo("app")}));
        EXPECT_TRUE(created) << created.error().message();
        thread_ = created.value_or(threads::ThreadRecord{});
        // Runs start the repositories' own programs: in a trusted folder only.
        EXPECT_TRUE(machine::set_folder_trust(work(), true));
    }
    tarnwick::testing::KeptReply::Answer answer(std::string cmd, const json& args) {
        return tarnwick::testing::dispatch_and_wait(served_.app, std::move(cmd), "main",
                                                    json::parse(args.dump()));
    }
    tarnwick::testing::KeptReply::Answer start_answer(const std::string& command, std::uint64_t channel) {
        const json config = {{"id", "user:x"},
                             {"name", "X"},
                             {"kind", "shell"},
                             {"command", command},
                             {"args", json::array()},
                             {"cwd", nullptr},
                             {"env", json::object()},
                             {"detected", false},
                             {"isTest", false},
                             {"allowParallel", false},
                             {"root", thread_.roots[0].worktree}};
        return answer("runconfig_start",
                      {{"threadId", thread_.id}, {"config", config}, {"onOutput", {{"__channel", channel}}}});
    }
    json start(const std::string& command, std::uint64_t channel) {
        return tarnwick::testing::answer_value(start_answer(command, channel));
    }

    tarnwick::testing::ServedApp served_;
    threads::ThreadRecord thread_;
};

TEST_F(RunProcessCommands, NothingStartsInAnUntrustedFolderUntilItIsTrusted) {
    ASSERT_TRUE(machine::set_folder_trust(work(), false));
    const fs::path ran = root() / "ran";
    const std::string command = "echo ran >> '" + ran.string() + "'";
    auto refused = tarnwick::testing::answer_error(start_answer(command, 1));
    EXPECT_EQ(refused["kind"], "folderNotTrusted");
    EXPECT_EQ(refused["data"]["folder"], thread_.roots[0].worktree);
    EXPECT_TRUE(
        tarnwick::testing::answer_value(answer("runconfig_list", {{"threadId", thread_.id}})).empty());
    EXPECT_FALSE(fs::exists(ran));

    ASSERT_TRUE(machine::set_folder_trust(work(), true));
    EXPECT_EQ(start(command, 2)["running"].is_boolean(), true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(ran) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(ran));
}

TEST_F(RunProcessCommands, ARunIsStartedListedStoppedAndItsEndIsAnnounced) {
    tarnwick::testing::WindowStream stream(served_.shell.port(), served_.shell.token(), "main");
    // Events reach the windows whose streams are open by then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::ranges::count(served_.shell.window_labels(), "main") == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const json first = start("read x; exit 4", 1);
    EXPECT_EQ(first["id"], 1);
    EXPECT_EQ(first["running"], true);
    EXPECT_EQ(first["pty"], false);
    EXPECT_EQ(tarnwick::testing::answer_value(answer("runconfig_stdin", {{"runId", 1}, {"data", "\n"}})),
              nullptr);
    const auto exits = stream.wait_events("runconfig_exited");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].dump(), R"({"runId":1,"threadId":")" + thread_.id + R"(","code":4,"stopped":false})");
    EXPECT_TRUE(stream.wait_channel_end(1));
    const json listed = tarnwick::testing::answer_value(answer("runconfig_list", {{"threadId", thread_.id}}));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["exitCode"], 4);

    const json second = start("sleep 300", 2);
    EXPECT_EQ(tarnwick::testing::answer_value(answer("runconfig_stop", {{"runId", second["id"]}})), nullptr);
    const auto both = stream.wait_events("runconfig_exited", 2);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1]["stopped"], true);
    EXPECT_EQ(both[1]["code"], nullptr);
}

TEST_F(RunProcessCommands, AnUnknownThreadOrRunAndBadArgumentsAreRefused) {
    const json unknown_thread =
        tarnwick::testing::answer_error(answer("runconfig_list", {{"threadId", "nope"}}));
    EXPECT_EQ(unknown_thread["kind"], "threadNotFound");
    for (const std::string command : {"runconfig_stop", "runconfig_close_stdin"}) {
        const json error = tarnwick::testing::answer_error(answer(command, {{"runId", 9}}));
        EXPECT_EQ(error["kind"], "runNotFound") << command;
    }
    EXPECT_EQ(
        tarnwick::testing::answer_error(answer("runconfig_stdin", {{"runId", 9}, {"data", ""}}))["kind"],
        "runNotFound");
    tarnwick::testing::expect_refused_args(
        answer("runconfig_resize", {{"runId", 1}, {"cols", 70000}, {"rows", 0}}),
        {"runconfig_resize", {}, "cols", "invalid value: integer `70000`, expected u16"});
    EXPECT_TRUE(
        tarnwick::testing::answer_value(answer("runconfig_list", {{"threadId", thread_.id}})).empty());
}

TEST_F(RunProcessCommands, AProjectsCloseSeesItsThreadsRunsAndEndsThem) {
    tarnwick::testing::write_file(
        data_dir() / "projects" / "p.json",
        json({{"id", "p"}, {"root", work().string()}, {"threadIds", {thread_.id}}, {"open", true}}).dump());
    const json run = start("sleep 300", 1);
    auto& state = served_.state;
    auto live = app::project_live_work(state.threads, state.terminals, state.sessions, state.runs, "p",
                                       &state.processes);
    ASSERT_TRUE(live) << live.error().message();
    EXPECT_EQ(live->runs,
              std::vector<std::string>{"a run configuration of \u201cRuns\u201d (" + thread_.id + ")"});
    app::stop_project_live_work(state.threads, state.terminals, served_.app.areas.sessions, state.runs, "p",
                                &state.processes);
    EXPECT_TRUE(state.processes.thread_processes(thread_.id).empty());
    const auto pid = run["pid"].get<pid_t>();
    ASSERT_GT(pid, 1);
    const auto group_alive = [pid] {
        return std::ranges::any_of(platform::list_processes(), [pid](const auto& entry) {
            return entry.pgrp == pid && entry.state != 'Z';
        });
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (group_alive() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(group_alive());
}

}  // namespace
}  // namespace tarnwick::runconfig
