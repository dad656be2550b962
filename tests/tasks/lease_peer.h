// Another workbench instance over one data folder (tests/tasks/peer/lease_peer): it holds its own
// instance lock until it is killed.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/build_paths.h"

namespace tarnwick::testing {

namespace fs = std::filesystem;

inline fs::path lease_peer_program() { return fs::path(binary_dir()) / "tests" / "lease_peer"; }

// Owns one peer process for its lifetime. The constructor blocks until the peer has spoken, but a
// failed start only records a test failure and leaves held() false, so a test asserts held()
// before it uses the name.
class LeasePeer {
public:
    explicit LeasePeer(const fs::path& worker_folder) {
        auto spawned =
            platform::spawn_process({.argv = {lease_peer_program().string(), "hold", worker_folder.string()},
                                     .env = {},
                                     .cwd = std::nullopt,
                                     .in = platform::Stdio::pipe,
                                     .out = platform::Stdio::pipe,
                                     .err = platform::Stdio::null});
        if (!spawned) {
            ADD_FAILURE() << "the peer did not start: " << spawned.error().message();
            return;
        }
        // Keeping the process also keeps its input pipe open; the peer ends, and gives up its
        // lock, once that input closes.
        process_ = std::move(*spawned);
        // Its first line: "<name> held" once its lock is taken.
        std::string line;
        pollfd watch{.fd = process_->stdout_pipe().get(), .events = POLLIN, .revents = 0};
        // The line may arrive in pieces. The 60 seconds apply to each wait, and a timeout or poll
        // error leaves the loop with what has come so far.
        while (line.find('\n') == std::string::npos && ::poll(&watch, 1, 60'000) > 0) {
            char buffer[256];
            const auto got = ::read(watch.fd, buffer, sizeof buffer);
            if (got <= 0) break;
            line.append(buffer, static_cast<std::size_t>(got));
        }
        const auto space = line.find(' ');
        if (space == std::string::npos) {
            ADD_FAILURE() << "the peer said " << line;
            return;
        }
        name_ = line.substr(0, space);
        // For "abc held" the name is "abc" and the rest starts with "held"; "not-held" does not,
        // so it gives false.
        held_ = line.substr(space + 1).starts_with("held");
    }
    ~LeasePeer() { kill(); }
    LeasePeer(const LeasePeer&) = delete;
    LeasePeer& operator=(const LeasePeer&) = delete;

    const std::string& name() const { return name_; }
    bool held() const { return held_; }
    // A crash: SIGKILL, and the child reaped.
    void kill() {
        // Makes a second call harmless, such as the destructor's after a test has killed the peer.
        if (!process_) return;
        // Process group numbers 0 and 1 are special to kill(): they could signal the caller's own
        // group or every process within reach.
        if (process_->pid() > 1) {
            process_->kill_group();
            (void)process_->wait();
        }
        process_.reset();
    }

private:
    std::optional<platform::Process> process_;
    std::string name_;
    bool held_ = false;
};

}  // namespace tarnwick::testing
