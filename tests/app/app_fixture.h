// An application over a loopback shell that is never started, and a reply sink that keeps the answer:
// enough to drive the dispatcher directly.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/dispatch.h"
#include "app/lifecycle.h"
#include "core/command_call.h"
#include "core/events.h"
#include "sessions/launch.h"
#include "shell/http/loopback_shell.h"
#include "support/dispatcher.h"
#include "support/kept_reply.h"
#include "support/temp_home.h"

namespace tarnwick::testing {

// A command's arguments and the refusal the convention gives them: the key and what is wrong with it.
struct RefusedArgs {
    std::string command;
    nlohmann::json args;
    std::string key;
    std::string problem;
};

// The answer is the shell's invalid-args text for that key and problem.
inline void expect_refused_args(const KeptReply::Answer& got, const RefusedArgs& c) {
    EXPECT_FALSE(got.ok) << c.args.dump();
    EXPECT_EQ(
        got.json_text,
        nlohmann::json("invalid args `" + c.key + "` for command `" + c.command + "`: " + c.problem).dump())
        << c.args.dump();
}

class AppFixture : public Dispatching<::testing::Test> {
protected:
    explicit AppFixture(bool e2e_hooks = false)
        : Dispatching({.workers = 2, .blocking = 2}, {.e2e_hooks = e2e_hooks}) {}

    // Dispatches one call from `label`; the sink holds the answer.
    std::pair<bool, std::shared_ptr<KeptReply>> call(std::string cmd, std::string label,
                                                     nlohmann::json args) {
        auto reply = std::make_shared<KeptReply>();
        const bool known = app::dispatch_command(
            app_,
            app::CommandCall(shell::Invocation{std::move(cmd), std::move(label), std::move(args), reply}));
        return {known, reply};
    }

    // The answer of a known command.
    KeptReply::Answer answer(std::string cmd, std::string label,
                             nlohmann::json args = nlohmann::json::object()) {
        auto [known, reply] = call(std::move(cmd), std::move(label), std::move(args));
        EXPECT_TRUE(known);
        return reply->wait();
    }
};

// The application behind a started loopback shell whose loop runs on a thread of its own, and which
// carries the application's events: a page can connect to it.
// An agent stand-in that reads its input until it is ended, at `program`, and the launch profile
// `id` in `quorrel_home`'s agents folder that starts it.
inline void write_agent_standin(const std::filesystem::path& program,
                                const std::filesystem::path& quorrel_home, const std::string& id) {
    write_file(program, "#!/bin/sh\necho ready\nwhile IFS= read -r line; do echo \"$line\"; done\n");
    ::chmod(program.c_str(), 0755);
    write_file(quorrel_home / "agents" / (id + ".json"),
               nlohmann::json(
                   {{"id", id}, {"name", id}, {"command", program.string()}, {"resume", {{"kind", "none"}}}})
                   .dump());
}

// Ends the agent sessions still running when a test ends, however it ends, and waits for the
// threads that report them, which reach into the application.
class SessionsEndedAtExit {
public:
    explicit SessionsEndedAtExit(app::AppState& state) : state_(state) {}
    ~SessionsEndedAtExit() {
        state_.sessions.shutdown_sessions();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (sessions::running_session_pumps() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    SessionsEndedAtExit(const SessionsEndedAtExit&) = delete;
    SessionsEndedAtExit& operator=(const SessionsEndedAtExit&) = delete;

private:
    app::AppState& state_;
};

class ServedApp {
public:
    explicit ServedApp(app::Runtime::Options runtime = {.workers = 2, .blocking = 2},
                       shell::http::LoopbackShell::Options options = {})
        : shell(options), runtime(runtime), app{shell, this->runtime, state, {}} {
        shell.set_command_handler([this](shell::Invocation&& invocation) {
            return app::dispatch_command(app, app::CommandCall(std::move(invocation)));
        });
        shell.set_window_event_listener(
            [this](const shell::WindowEvent& e) { app::on_window_event(app, e); });
        auto started = shell.start();
        EXPECT_TRUE(started) << (started ? "" : started.error());
        app::events::install_shell(&shell);
        loop_ = std::thread([this] { shell.run(); });
    }
    ~ServedApp() {
        // As the program's exit does: the history's jobs read the state, which goes with this.
        editor::history::commands::stop_local_history(state.history);
        shell.exit(0);
        loop_.join();
        runtime.shutdown();
        app::events::install_shell(nullptr);
    }
    ServedApp(const ServedApp&) = delete;
    ServedApp& operator=(const ServedApp&) = delete;

    shell::http::LoopbackShell shell;
    app::AppState state;
    app::Runtime runtime;
    app::App app;

private:
    std::thread loop_;
};

}  // namespace tarnwick::testing
