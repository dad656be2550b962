// The process commands through the real dispatcher and the real loopback shell: a window's event
// stream sees runconfig_exited and the end of the run's channel.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/project_work.h"
#include "machine/preferences.h"
#include "runconfig/commands.h"
#include "shell/frames.h"
#include "support/numbered_lines.h"
#include "support/slow_page.h"
#include "support/window_stream.h"
#include "term/output_pump.h"
#include "threads/thread_fixture.h"

namespace tarnwick::runconfig {
namespace {

using nlohmann::json;

class RunProcessCommands : public threads::testing::ThreadsTest {
protected:
    explicit RunProcessCommands(shell::http::LoopbackShell::Options options = {})
        : served_(app::Runtime::Options{.workers = 2, .blocking = 2}, options) {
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
    tarnwick::testing::KeptReply::Answer start_answer(const std::string& command, std::uint64_t channel,
                                                      const json& args = json::array(),
                                                      bool in_terminal = false) {
        json config = {{"id", "user:x"},
                       {"name", "X"},
                       {"kind", "shell"},
                       {"command", command},
                       {"args", args},
                       {"cwd", nullptr},
                       {"env", json::object()},
                       {"detected", false},
                       {"isTest", false},
                       {"allowParallel", false},
                       {"root", thread_.roots[0].worktree}};
        if (in_terminal) config["emulateTerminal"] = true;
        return answer("runconfig_start",
                      {{"threadId", thread_.id}, {"config", config}, {"onOutput", {{"__channel", channel}}}});
    }
    json start(const std::string& command, std::uint64_t channel, const json& args = json::array()) {
        return tarnwick::testing::answer_value(start_answer(command, channel, args));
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
    EXPECT_EQ(tarnwick::testing::answer_error(
                  answer("runconfig_output_credit", {{"runId", 9}, {"units", 1}}))["kind"],
              "runNotFound");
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

TEST_F(RunProcessCommands, ARunInATerminalWaitsForTheCreditOfThePageThatFollowsItAndGoesOnAsItIsGranted) {
    constexpr int lines = 6'000'000;  // about 56 MB through the terminal, well over the window
    tarnwick::testing::SlowPage page(served_.shell.port(), served_.shell.token(), 1, "runconfig_exited");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::ranges::count(served_.shell.window_labels(), "main") == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Waits for a line, so the page follows before the flood begins.
    const json run = tarnwick::testing::answer_value(start_answer(
        "stty -echo; read go; seq 1 " + std::to_string(lines) + "; echo done", 1, json::array(), true));
    ASSERT_EQ(run["pty"], true) << run.dump();
    const json run_id = run["id"];
    const auto grant = [&](std::uint64_t units) {
        return tarnwick::testing::answer_value(
            answer("runconfig_output_credit", {{"runId", run_id}, {"units", units}}));
    };
    EXPECT_EQ(grant(0), nullptr);
    EXPECT_EQ(tarnwick::testing::answer_value(answer("runconfig_stdin", {{"runId", run_id}, {"data", "\n"}})),
              nullptr);

    // It sends up to the window (the text's units: ASCII, one a byte) and one message past it, then
    // waits for the page.
    ASSERT_TRUE(page.wait([](const std::string& text, bool) { return text.size() >= run_credit_window; }));
    EXPECT_FALSE(
        page.wait([](const std::string& text,
                     bool exited) { return text.size() > run_credit_window + term::batch_limit || exited; },
                  std::chrono::seconds(1)));

    // Granted what arrived, as a page that draws it at once would, it runs to its end.
    std::uint64_t granted = 0;
    for (bool exited = false; !exited;) {
        std::uint64_t arrived = 0;
        ASSERT_TRUE(page.wait([&](const std::string& text, bool ended) {
            arrived = text.size();
            exited = ended;
            return ended || arrived > granted;
        })) << "no output after "
            << granted;
        if (arrived > granted) {
            EXPECT_EQ(grant(arrived - granted), nullptr);
        }
        granted = arrived;
    }
    const std::string text = page.text();
    EXPECT_EQ(tarnwick::testing::numbered_lines_through(text), lines);
    EXPECT_NE(text.find("done"), std::string::npos);
}

// What a run's program has written and where it waits, read in /proc.
struct ProgramLook {
    std::uint64_t written = 0;  // bytes handed to write(2)
    bool in_write = false;      // asleep in a write
    bool operator==(const ProgramLook&) const = default;
};

// None once the program has ended.
std::optional<ProgramLook> look_at(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream stat(proc + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    const auto state_at = line.rfind(')');
    if (state_at == std::string::npos || state_at + 2 >= line.size() || line[state_at + 2] == 'Z')
        return std::nullopt;
    ProgramLook look;
    std::ifstream io(proc + "/io");
    for (std::string row; std::getline(io, row);)
        if (row.starts_with("wchar:")) look.written = std::stoull(row.substr(6));
    std::ifstream syscall(proc + "/syscall");
    long number = -1;
    look.in_write = static_cast<bool>(syscall >> number) && number == SYS_write;
    return look;
}

// The bytes waiting in the pipe the program's standard output is.
std::uint64_t in_output_pipe(pid_t pid) {
    const int fd =
        ::open(("/proc/" + std::to_string(pid) + "/fd/1").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    int queued = 0;
    if (::ioctl(fd, FIONREAD, &queued) != 0) queued = 0;
    ::close(fd);
    return static_cast<std::uint64_t>(queued);
}

// The bytes the kernel holds in both ends of the loopback connections to `port`: sent and not yet
// read, on the server's side and the page's.
std::uint64_t queued_in_sockets(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    std::uint64_t total = 0;
    while (std::getline(table, line)) {
        std::istringstream row(line);
        std::string slot, local, remote, state, queues;
        row >> slot >> local >> remote >> state >> queues;
        const auto port_of = [](const std::string& address) {
            return static_cast<std::uint16_t>(std::stoul(address.substr(address.find(':') + 1), nullptr, 16));
        };
        if (state != "01" || (port_of(local) != port && port_of(remote) != port)) continue;
        const auto colon = queues.find(':');
        total += std::stoull(queues.substr(0, colon), nullptr, 16) +
                 std::stoull(queues.substr(colon + 1), nullptr, 16);
    }
    return total;
}

class StalledRunOutput : public RunProcessCommands {
protected:
    // The stall below lasts as long as a loaded machine needs to fill the buffers; the stream must not
    // be dropped for it meanwhile.
    StalledRunOutput() : RunProcessCommands({.stall_timeout = std::chrono::minutes(10)}) {}
};

TEST_F(StalledRunOutput, APageThatStopsReadingStallsTheRunAtTheBoundAndLosesNothing) {
    constexpr int numbers = 3'000'000;  // "1,2,...,3000000\n": about 23 MB, nothing in it escaped
    std::string expected;
    for (int i = 1; i <= numbers; ++i) expected += std::to_string(i) + (i < numbers ? "," : "\n");
    tarnwick::testing::SlowPage page(served_.shell.port(), served_.shell.token(), 1, "runconfig_exited");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::ranges::count(served_.shell.window_labels(), "main") == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    page.pause();
    const json run = start("seq", 1, {"-s", ",", "1", std::to_string(numbers)});
    ASSERT_TRUE(run["pid"].is_number()) << run.dump();
    const auto pid = run["pid"].get<pid_t>();

    // The program runs until the buffers along the way are full, then sleeps in a write for good:
    // waited for until it is asleep in a write and nothing, its writes, the sockets or what the page
    // took, has moved over several looks.
    using Moved = std::tuple<ProgramLook, std::uint64_t, std::uint64_t>;
    std::optional<Moved> last;
    std::optional<ProgramLook> look;
    int still = 0;
    const auto stall_deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (still < 5 && std::chrono::steady_clock::now() < stall_deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        look = look_at(pid);
        if (!look) break;
        const Moved now{*look, queued_in_sockets(served_.shell.port()), page.taken()};
        still = look->in_write && last == now ? still + 1 : 0;
        last = now;
    }
    ASSERT_TRUE(look) << "the program wrote all " << expected.size() << " bytes to a page that read none";
    ASSERT_EQ(still, 5) << "the program did not stall: " << look->written << " bytes written";
    EXPECT_LT(look->written, expected.size());

    // What the program wrote is in its pipe, in the kernel's socket buffers, with the page, or held by
    // the program: the pump's buffer, the stream's room and the stretch its writer has in hand, each
    // with at most one message over.
    const std::uint64_t outside = in_output_pipe(pid) + std::get<1>(*last) + std::get<2>(*last);
    const std::uint64_t held = look->written > outside ? look->written - outside : 0;
    const std::uint64_t bound =
        term::output_buffer_size + 2 * (shell::kStreamRoom + term::batch_limit) + 64 * 1024;
    EXPECT_LE(held, bound) << look->written << " written, " << outside << " outside the program";

    // Read again, the page gets every byte in order, then the end.
    page.resume();
    ASSERT_TRUE(page.wait([](const std::string&, bool exited) { return exited; }, std::chrono::seconds(240)));
    const std::string text = page.text();
    ASSERT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text == expected) << "the output differs from byte "
                                  << std::ranges::mismatch(text, expected).in1 - text.begin();
}

}  // namespace
}  // namespace tarnwick::runconfig
