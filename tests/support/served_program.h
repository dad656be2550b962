// tarnwick --serve started by a suite over the test's home, and its commands called through the
// loopback dispatcher. Suites that include it link the loopback shell (httplib).
#pragma once

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/instance_lock.h"
#include "core/folders.h"
#include "platform/process.h"
#include "support/build_paths.h"

namespace tarnwick::testing {

// tarnwick --serve as a child of the test, with its address read from its first line.
class ServedProgram {
public:
    // Its standard error goes to `err_file` when one is given; `more` follows --serve.
    explicit ServedProgram(const std::filesystem::path& err_file = {}, std::vector<std::string> more = {})
        : err_file_(err_file) {
        platform::SpawnOptions options;
        options.argv = {std::string(TARNWICK_BINARY_DIR) + "/programs/tarnwick", "--serve"};
        options.argv.insert(options.argv.end(), more.begin(), more.end());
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
            port_ = static_cast<std::uint16_t>(std::stoi(match[1]));
            token_ = match[2];
        }
    }
    // A failed test shows what the program said, in the failure itself: a CI log shows the list of
    // failures, not the suites' whole output.
    ~ServedProgram() {
        kill();
        if (err_file_.empty() || !::testing::Test::HasFailure()) return;
        std::ifstream in(err_file_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
        std::string tail;
        const std::size_t from = lines.size() > 20 ? lines.size() - 20 : 0;
        for (std::size_t i = from; i < lines.size(); ++i) tail += lines[i].substr(0, 300) + "\n";
        ADD_FAILURE() << "the program's standard error (" << err_file_.filename().string() << "), its last "
                      << lines.size() - from << " of " << lines.size() << " lines:\n"
                      << tail;
    }
    ServedProgram(const ServedProgram&) = delete;
    ServedProgram& operator=(const ServedProgram&) = delete;

    // Killed at once, as a crash ends it; waited for.
    void kill() { stop(SIGKILL); }
    // The signal to its group (SIGTERM runs its ordinary exit), and the program waited for.
    void stop(int sig = SIGTERM) {
        if (!process_ || process_->pid() <= 1) return;
        process_->child()->signal_group(sig);
        (void)process_->wait();
        process_.reset();
    }
    // The signal to the program alone, as a service manager sends it; whether it ended within the
    // deadline (else it is killed, so the test goes on).
    bool stop_within(int sig, std::chrono::milliseconds deadline) {
        if (!process_ || process_->pid() <= 1) return false;
        ::kill(process_->pid(), sig);
        auto ended = process_->wait_for(deadline);
        const bool stopped = ended && ended->has_value();
        if (!stopped) kill();
        process_.reset();
        return stopped;
    }

    // Whether the program ended by itself within the deadline (it is killed if not).
    bool wait_ended(std::chrono::milliseconds deadline) {
        if (!process_ || process_->pid() <= 1) return false;
        auto ended = process_->wait_for(deadline);
        const bool stopped = ended && ended->has_value();
        if (!stopped) kill();
        process_.reset();
        return stopped;
    }

    // The call from window "main": whether it succeeded, and its answer (or error) parsed.
    std::pair<bool, nlohmann::json> invoke(const std::string& cmd, const nlohmann::json& args) const {
        return invoke_from("main", cmd, args);
    }
    // The same from the window of that label.
    std::pair<bool, nlohmann::json> invoke_from(const std::string& label, const std::string& cmd,
                                                const nlohmann::json& args) const {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(120, 0);
        auto got = client.Post("/__ipc/invoke", {{"X-Tarnwick-Token", token_}},
                               nlohmann::json{{"cmd", cmd}, {"label", label}, {"args", args}}.dump(),
                               "application/json");
        if (!got) return {false, nlohmann::json("no answer")};
        return {got->status == 200, nlohmann::json::parse(got->body, nullptr, false)};
    }
    std::uint16_t port() const { return port_; }
    pid_t pid() const { return process_ ? process_->pid() : -1; }
    const std::string& token() const { return token_; }
    // The next line of its standard output after the address line, without its line feed; none when
    // the output ended or no whole line came by the deadline.
    std::optional<std::string> next_line(std::chrono::steady_clock::time_point deadline) {
        if (!process_) return std::nullopt;
        const int fd = process_->stdout_pipe().get();
        std::string line;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
            char c = 0;
            if (::read(fd, &c, 1) != 1) return std::nullopt;
            if (c == '\n') return line;
            line.push_back(c);
        }
    }

private:
    std::filesystem::path err_file_;
    std::optional<platform::Process> process_;
    std::uint16_t port_ = 0;
    std::string token_;
};

// A killed program is reaped before the last of its children (forked, not yet run, ended by its
// death signal) has let go of the data folder's lock: a start at once would find it held. Whether
// the lock was free within the deadline.
inline bool data_lock_free(std::chrono::seconds deadline = std::chrono::seconds(90)) {
    const auto folder = app::ui_state_dir();
    if (!folder) return true;
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        // Taken and let go at once, as the next program takes it.
        auto lock = app::take_instance_lock(*folder);
        if (lock || !lock.error().running) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
}

}  // namespace tarnwick::testing
