// Servers started, watched, restarted and stopped for real: the stand-in server of these tests
// (standin_lsp.py) over pipes and TCP, and Debian's clangd.
#include <signal.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "editor/lsp/lsp_wait.h"
#include "editor/lsp/manager.h"
#include "editor/lsp/tcp.h"
#include "platform/process.h"
#include "support/build_paths.h"
#include "support/json_lines.h"
#include "support/temp_home.h"

namespace tarnwick::editor::lsp {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// One `language_server` emission, already parsed; the tests read its `status` and `message`.
struct StatusEvent {
    json payload;
};

// Whether a process runs (a zombie counts as gone).
bool process_alive(pid_t pid) {
    // A killed child stays in the process table as a zombie until its parent reaps it, so the
    // state is checked as well as the entry: a missing entry and a `Z` both answer false.
    auto entry = platform::read_process(pid);
    return entry && entry->state != 'Z';
}

class LspSupervision : public ::testing::Test {
protected:
    LspSupervision() {
        LspManagerOptions options;
        // `getenv` returns null for an unset variable and a string must not be built from null,
        // hence the empty fallback.
        options.paths.path_value = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The callback captures `this` and uses `mutex_` and `events_`, so the manager holding it
        // must be gone before they are. Events of other names are accepted and dropped.
        options.emit = [this](std::string_view name,
                              std::string_view payload) -> std::expected<void, std::string> {
            if (name != "language_server") return {};
            std::lock_guard lock(mutex_);
            events_.push_back({json::parse(payload)});
            return {};
        };
        manager_ = std::make_unique<LspManager>(std::move(options));
    }
    ~LspSupervision() override {
        // The manager goes first, while the members its callback uses still exist and before the
        // strangers are killed.
        manager_.reset();
        // `kill` with 0 signals the caller's own process group and with -1 every process it may
        // signal, so only pids above 1 are passed on.
        for (pid_t pid : strangers_)
            if (pid > 1) ::kill(pid, SIGKILL);
    }

    // The stand-in with this script, over pipes (or TCP with `connect`).
    LanguageServerConfig standin(json script, std::vector<std::string> more_args = {}) {
        script["log"] = log_path_.string();
        const fs::path file = dir_.path() / ("script" + std::to_string(++scripts_) + ".json");
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before a server can read it.
        std::ofstream(file) << script.dump();
        LanguageServerConfig config;
        config.name = "standin";
        config.command = "python3";
        config.args = {std::string(testing::source_dir()) + "/tests/editor/lsp/standin_lsp.py", "--script",
                       file.string()};
        // Extra arguments go last, which lets a test find them by counting back from the end of
        // the server's argv.
        config.args.insert(config.args.end(), more_args.begin(), more_args.end());
        return config;
    }
    std::shared_ptr<LanguageServer> start(LanguageServerConfig config,
                                          fs::path program = "/usr/bin/python3") {
        // The key copies `config.name` here, before `config` is moved from on the next line.
        ServerKey key{"thread-1", dir_.path(), config.name};
        return manager_->start_server(std::move(key), std::move(config), program);
    }

    // Reads the file anew on each call, so a polling wait sees what a running server has added
    // since.
    std::vector<json> log() { return testing::whole_json_lines(log_path_); }
    std::vector<json> log_events(const std::string& event) {
        std::vector<json> found;
        for (auto& line : log())
            if (line.value("event", "") == event) found.push_back(line);
        return found;
    }
    // Unwraps the logged messages and keeps their order. A response has no `method`, reads as the
    // empty string and so is left out.
    std::vector<json> received(const std::string& method) {
        std::vector<json> found;
        for (auto& line : log())
            if (line.contains("message") && line["message"].value("method", "") == method)
                found.push_back(line["message"]);
        return found;
    }
    // Returns a copy, so a caller can index it without the lock while further events arrive.
    std::vector<StatusEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> statuses() {
        std::vector<std::string> out;
        for (auto& e : events()) out.push_back(e.payload["status"]);
        return out;
    }
    // Counts from the start of the test, not for the current process: a `ready` count of 2 means
    // that the server came up again after a restart.
    std::size_t count(const std::string& status) {
        auto all = statuses();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), status));
    }
    // Gives the pid held at this moment. A restart replaces it, so tests that compare processes
    // read it before they kill or stop the server.
    std::optional<pid_t> pid_of(const LanguageServer& server) {
        std::lock_guard lock(server.mutex);
        return server.pid;
    }
    // The supervisor has stopped deciding: no start follows without a restart asked for.
    static bool supervision_ended(const LanguageServer& server) {
        std::lock_guard lock(server.mutex);
        return server.task_ended.is_set();
    }

    // Declared first because `log_path_` is initialised from it; being destroyed last, the folder
    // also outlives the manager.
    testing::TempDir dir_;
    fs::path log_path_ = dir_.path() / "standin.log";
    int scripts_ = 0;
    std::mutex mutex_;
    std::vector<StatusEvent> events_;
    std::unique_ptr<LspManager> manager_;
    std::vector<pid_t> strangers_;
};

TEST_F(LspSupervision, ExitCodeThreeRestartsAfterGrowingDelaysThenGivesUp) {
    auto server = start(standin({{"exit_after_initialized", 3}, {"stderr", {"first words", "last words"}}}));
    // One start and three restarts make four crashes. The delays between them add up to 0.5 + 1 +
    // 2 = 3.5 s; the rest of the 90 s is room for four interpreter starts on a loaded machine.
    ASSERT_TRUE(testing::lsp_wait_until([&] { return count("crashed") == 4; }, 90s))
        << json(statuses()).dump();
    ASSERT_TRUE(testing::lsp_wait_until([&] { return supervision_ended(*server); }));  // no fifth start
    auto all = events();
    std::vector<std::string> names = statuses();
    EXPECT_EQ(names,
              (std::vector<std::string>{"starting", "ready", "crashed", "starting", "ready", "crashed",
                                        "starting", "ready", "crashed", "starting", "ready", "crashed"}));
    // The delays themselves (0.5, 1 and 2 s) are lsp_supervision_bench's; each report tells the next.
    for (std::size_t i : {2u, 5u, 8u})
        EXPECT_TRUE(all[i].payload["message"].get<std::string>().ends_with("Restarting\u2026")) << i;
    EXPECT_EQ(all[2].payload["message"],
              "standin exited: exit code: 3:\nfirst words\nlast words\nRestarting\u2026");
    EXPECT_EQ(all.back().payload["message"], "standin exited: exit code: 3:\nfirst words\nlast words");
    EXPECT_EQ(log_events("started").size(), 4u);

    // The initialize object arrived as it is built, and `initialized` followed.
    auto initialize = received("initialize");
    ASSERT_FALSE(initialize.empty());
    EXPECT_EQ(initialize[0]["id"], 1);
    EXPECT_EQ(initialize[0]["params"], *initialize_params("standin", dir_.path(), {}, {}));
    EXPECT_EQ(received("initialized").size(), 4u);
}

TEST_F(LspSupervision, ServerIgnoringShutdownIsKilledWithItsGrandchild) {
    auto server = start(standin({{"ignore_shutdown", true}, {"ignore_exit", true}, {"grandchild", true}}));
    ASSERT_TRUE(testing::lsp_wait_until([&] { return count("ready") == 1; }));
    // Being ready does not prove that the grandchild was already logged, so its line is awaited
    // separately before it is indexed.
    ASSERT_TRUE(testing::lsp_wait_until([&] { return !log_events("grandchild").empty(); }));
    const pid_t grandchild = log_events("grandchild")[0]["pid"];
    const pid_t pid = *pid_of(*server);
    ASSERT_TRUE(process_alive(grandchild));
    // The shutdown request is given up (its cancel below), exit is sent, and only then is the process
    // killed; how long the two graces take is lsp_supervision_bench's.
    manager_->stop_servers_and_wait({server});
    EXPECT_FALSE(process_alive(pid));
    // The stop waits for the server itself, so that one is checked at once. The grandchild is not
    // a child of this process and its end may show a little later, so it is polled for.
    EXPECT_TRUE(testing::lsp_wait_until([&] { return !process_alive(grandchild); }, 10s));
    EXPECT_EQ(received("shutdown").size(), 1u);
    EXPECT_EQ(received("exit").size(), 1u);
    auto cancel = received("$/cancelRequest");
    ASSERT_EQ(cancel.size(), 1u);
    // The cancel must carry the id of the shutdown request, or it would leave that request
    // pending.
    EXPECT_EQ(cancel[0]["params"]["id"], received("shutdown")[0]["id"]);
    EXPECT_EQ(statuses().back(), "stopped");
}

TEST_F(LspSupervision, ServerThatClosesItsOutputIsRestarted) {
    auto server = start(standin({{"close_stdout_after_initialized", true}}));
    // The script applies to each start, so the second server closes its output as well. That is
    // why the checks below look at the first events only and ask for at least two starts, not
    // exactly two.
    ASSERT_TRUE(testing::lsp_wait_until([&] { return count("ready") == 2; }));
    auto all = events();
    EXPECT_EQ(all[2].payload["status"], "crashed");
    EXPECT_EQ(all[2].payload["message"], "standin closed its connection\nRestarting\u2026");
    EXPECT_EQ(all[3].payload["status"], "starting");
    auto started = log_events("started");
    ASSERT_GE(started.size(), 2u);
    EXPECT_NE(started[0]["pid"], started[1]["pid"]);
    // Closing stdout does not end a process by itself, so this shows that the first server was
    // really ended and not left beside its replacement.
    EXPECT_FALSE(process_alive(started[0]["pid"]));
}

TEST_F(LspSupervision, PortPlaceholderReachesAListeningServer) {
    auto unused = pick_free_port();
    ASSERT_TRUE(unused);
    // A busy server may take its time to accept the connection: it is still ours.
    auto config = standin({{"accept_after", 2.5}}, {"--port", "${port}", "--root", "${root}"});
    // With `${port}` among the arguments this port is not the one used: the checks below expect
    // the server to listen on a different one, passed to it in place of the placeholder.
    config.connect = "127.0.0.1:" + std::to_string(*unused);
    auto server = start(config);
    ASSERT_TRUE(testing::lsp_wait_until([&] { return count("ready") == 1; })) << json(statuses()).dump();
    auto listening = log_events("listening");
    ASSERT_EQ(listening.size(), 1u);
    const int port = listening[0]["port"];
    EXPECT_NE(port, *unused);
    auto argv = log_events("started")[0]["argv"];
    // argv ends in `--port`, the port, `--root`, the root, so the port is third from the end and
    // the root is last.
    EXPECT_EQ(argv[argv.size() - 3], std::to_string(port));
    EXPECT_EQ(argv.back(), dir_.path().string());
    EXPECT_EQ(received("initialize").size(), 1u);
    const pid_t pid = *pid_of(*server);
    manager_->stop_servers_and_wait({server});
    EXPECT_FALSE(process_alive(pid));
    EXPECT_EQ(received("exit").size(), 1u);
}

TEST_F(LspSupervision, StrangerOnThePickedPortIsRefused) {
    auto unused = pick_free_port();
    ASSERT_TRUE(unused);
    auto config = standin({{"stranger", true}}, {"--port", "${port}"});
    config.connect = "127.0.0.1:" + std::to_string(*unused);
    auto server = start(config);
    ASSERT_TRUE(testing::lsp_wait_until([&] { return count("crashed") >= 1; })) << json(statuses()).dump();
    // Stopped before the log is read, so that no restart adds another stranger after the pids have
    // been collected for the destructor to kill.
    manager_->stop_servers_and_wait({server});
    for (auto& stranger : log_events("stranger")) strangers_.push_back(stranger["pid"]);
    auto all = events();
    // Index 1 comes straight after `starting`, so the refusal happened before any `ready`. The
    // port in the message varies, so `rfind(..., 0)` returning 0 serves as a prefix test.
    EXPECT_EQ(all[1].payload["status"], "crashed");
    EXPECT_EQ(all[1].payload["message"].get<std::string>().rfind(
                  "standin found another program listening on 127.0.0.1:", 0),
              0u);
    EXPECT_EQ(count("ready"), 0u);
    EXPECT_TRUE(received("initialize").empty());
}

TEST_F(LspSupervision, AddressesOffThisMachineNeedTheGlobalSettings) {
    auto config = standin({});
    config.connect = "192.0.2.1:5000";
    start(config);
    ASSERT_TRUE(testing::lsp_wait_until([&] { return count("misconfigured") == 1; }));
    EXPECT_EQ(
        events().back().payload["message"],
        "the language server address `192.0.2.1:5000` is not on this machine: only the global settings may "
        "name another host");
    // The name is part of the server key, so this second start gets a key of its own.
    config.name = "bad";
    config.connect = "no-port-here";
    start(config);
    ASSERT_TRUE(testing::lsp_wait_until([&] { return count("misconfigured") == 2; }));
    EXPECT_EQ(events().back().payload["message"], "invalid language server address `no-port-here`");
}

TEST_F(LspSupervision, MissingProgramIsReportedNotRestarted) {
    auto config = standin({});
    // The command still says `python3`; the path given here is what is executed, and its absence
    // yields the system's ENOENT text.
    auto server = start(config, dir_.path() / "no-such-program");
    ASSERT_TRUE(testing::lsp_wait_until([&] { return count("crashed") == 1; }));
    EXPECT_EQ(events().back().payload["message"], "standin could not be started: No such file or directory");
    // Starts are counted only after supervision has ended, since an earlier count could miss a
    // restart still to come.
    ASSERT_TRUE(testing::lsp_wait_until([&] { return supervision_ended(*server); }));
    EXPECT_EQ(count("starting"), 1u);
}

// Debian's clangd, the real peer.
TEST_F(LspSupervision, ClangdStartsCrashesRestartsAndStops) {
    auto clangd = platform::find_program_on_path("clangd");
    ASSERT_TRUE(clangd) << "clangd is not installed (scripts/packages.txt)";
    std::ofstream(dir_.path() / "main.cpp") << "int main() { return 0; }\n";
    LanguageServerConfig config;
    config.name = "clangd";
    config.command = "clangd";
    auto server = manager_->start_server(ServerKey{"thread-1", dir_.path(), "clangd"}, config, *clangd);
    ASSERT_TRUE(testing::lsp_wait_until([&] { return count("ready") == 1; })) << json(statuses()).dump();
    {
        std::lock_guard lock(server->mutex);
        EXPECT_TRUE(server->capabilities.contains("textDocumentSync")) << server->capabilities.dump();
    }
    const pid_t first = *pid_of(*server);
    // Guards the `kill` below, where 0 or -1 would reach far more than clangd.
    ASSERT_GT(first, 1);
    // SIGKILL cannot be caught, so clangd has no chance to exit with a code and the report must
    // name signal 9.
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_TRUE(testing::lsp_wait_until([&] { return count("ready") == 2; })) << json(statuses()).dump();
    EXPECT_EQ(statuses(), (std::vector<std::string>{"starting", "ready", "crashed", "starting", "ready"}));
    EXPECT_EQ(events()[2].payload["message"].get<std::string>().rfind("clangd exited: signal: 9", 0), 0u);
    const pid_t second = *pid_of(*server);
    EXPECT_NE(second, first);
    manager_->stop_servers_and_wait({server});
    EXPECT_EQ(statuses().back(), "stopped");
    // No clangd of ours is left: neither process, nor anything in their groups.
    for (pid_t pid : {first, second}) {
        EXPECT_FALSE(process_alive(pid));
        // A process group can outlive its leader, so a helper left behind would still show the
        // server's pid as its group. Zombies are passed over, as in `process_alive`.
        for (const auto& entry : platform::list_processes())
            EXPECT_FALSE(entry.pgrp == pid && entry.state != 'Z') << entry.pid;
    }
}

}  // namespace
}  // namespace tarnwick::editor::lsp
