// tarnwick --serve started by a run suite, and its commands called through the loopback dispatcher.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <regex>

#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/process.h"
#include "runs/runs_fixture.h"

namespace tarnwick::runs::testing {

inline const std::string kProgram = std::string(TARNWICK_BINARY_DIR) + "/programs/tarnwick";

// tarnwick --serve as a child of the test, with its address read from its first line.
class ServedProgram {
public:
    // Its standard error goes to `err_file` when one is given.
    explicit ServedProgram(const fs::path& err_file = {}) {
        platform::SpawnOptions options;
        options.argv = {kProgram, "--serve"};
        options.out = platform::Stdio::pipe;
        options.err = err_file.empty() ? platform::Stdio::null : platform::Stdio::file;
        options.err_file = err_file;
        auto spawned = platform::spawn_process(options);
        EXPECT_TRUE(spawned) << (spawned ? "" : spawned.error().message());
        if (!spawned) return;
        process_ = std::move(*spawned);
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        char c = 0;
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline &&
               ::read(process_->stdout_pipe().get(), &c, 1) == 1)
            line.push_back(c);
        static const std::regex pattern(
            R"(tarnwick: serving at http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})\n)");
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, pattern)) << line;
        if (match.size() == 3) {
            port_ = std::stoi(match[1]);
            token_ = match[2];
        }
    }
    ~ServedProgram() { kill(); }

    // Killed at once, as a crash ends it; waited for.
    void kill() {
        if (!process_ || process_->pid() <= 1) return;
        process_->child()->signal_group(SIGKILL);
        (void)process_->wait();
        process_.reset();
    }

    std::pair<bool, json> invoke(const std::string& cmd, const json& args) {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(120, 0);
        auto got =
            client.Post("/__ipc/invoke", {{"X-Tarnwick-Token", token_}},
                        json{{"cmd", cmd}, {"label", "main"}, {"args", args}}.dump(), "application/json");
        if (!got) return {false, json("no answer")};
        auto body = json::parse(got->body, nullptr, false);
        return {got->status == 200, body};
    }

private:
    std::optional<platform::Process> process_;
    int port_ = 0;
    std::string token_;
};

}  // namespace tarnwick::runs::testing
