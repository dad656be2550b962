// What the desktop-window tests run on: a private X server (Xvfb) with a private session bus, the
// tarnwick program started on it, and the X tools that look at its windows. Everything is started
// by the test and ended by it; every wait has a time limit.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"

namespace tarnwick::testing {

using namespace std::chrono_literals;

// The program under test, as built.
inline const std::string kProgram = std::string(TARNWICK_BINARY_DIR) + "/programs/tarnwick";

// Reads a pipe to its end on a thread of its own, keeping everything it read. Its end is not waited
// for once the reader goes: a process the writer started (a service its bus started) may hold the
// pipe for longer, and only what is in the pipe by then is read.
class PipeReader {
public:
    explicit PipeReader(platform::UniqueFd fd) : fd_(std::move(fd)), stop_(::eventfd(0, EFD_CLOEXEC)) {
        thread_ = std::thread([this] {
            char buffer[4096];
            bool stopping = false;
            for (;;) {
                if (!stopping) {
                    pollfd watched[2] = {{fd_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
                    const int ready = ::poll(watched, 2, -1);
                    if (ready < 0 && errno == EINTR) continue;
                    if (ready < 0 || (watched[1].revents & POLLIN)) {
                        stopping = true;
                        ::fcntl(fd_.get(), F_SETFL, ::fcntl(fd_.get(), F_GETFL) | O_NONBLOCK);
                    }
                }
                const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
                if (got < 0 && errno == EINTR) continue;
                std::lock_guard lock(mutex_);
                if (got <= 0) {
                    ended_ = true;
                    changed_.notify_all();
                    return;
                }
                text_.append(buffer, static_cast<std::size_t>(got));
                changed_.notify_all();
            }
        });
    }
    ~PipeReader() {
        const std::uint64_t stop = 1;
        (void)!::write(stop_.get(), &stop, sizeof stop);
        if (thread_.joinable()) thread_.join();
    }

    // The rest of the first line that starts with `prefix`; nothing once the time is up or the pipe ended.
    std::optional<std::string> line_starting(std::string_view prefix, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        std::optional<std::string> found;
        changed_.wait_for(lock, timeout, [&] {
            std::size_t at = 0;
            while (at < text_.size()) {
                const std::size_t end = text_.find('\n', at);
                if (end == std::string::npos) break;
                std::string_view line(text_.data() + at, end - at);
                if (line.starts_with(prefix)) {
                    found = std::string(line.substr(prefix.size()));
                    return true;
                }
                at = end + 1;
            }
            return ended_;
        });
        return found;
    }

    // The rest of the first line holding `marker`, after it; nothing once the time is up or the pipe
    // ended. For what the program prints behind a prefix of its own (the page's console lines).
    std::optional<std::string> line_containing(std::string_view marker, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        std::optional<std::string> found;
        changed_.wait_for(lock, timeout, [&] {
            const std::size_t at = text_.find(marker);
            if (at != std::string::npos) {
                const std::size_t end = text_.find('\n', at);
                if (end != std::string::npos) {
                    found = text_.substr(at + marker.size(), end - at - marker.size());
                    return true;
                }
            }
            return ended_;
        });
        return found;
    }

    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    platform::UniqueFd fd_;
    platform::UniqueFd stop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    bool ended_ = false;
    std::thread thread_;
};

// A started program with both output streams read.
class Running {
public:
    explicit Running(platform::SpawnOptions options) {
        // A test program that dies (a crash, a library's exit) ends it too: no X server, bus or
        // workbench of a failed run is left on the machine.
        options.end_with_parent = true;
        options.out = platform::Stdio::pipe;
        options.err = platform::Stdio::pipe;
        auto started = platform::spawn_process(options);
        if (!started) {
            ADD_FAILURE() << "cannot start " << options.argv.front() << ": " << started.error().message();
            return;
        }
        process_ = std::move(*started);
        out_.emplace(std::move(process_->stdout_pipe()));
        err_.emplace(std::move(process_->stderr_pipe()));
    }
    // Asks first (an X server killed outright leaves its lock file behind), then kills the group. The
    // whole group is asked: a bus's daemon leaves the services it started in its group, and they
    // keep its output pipes and outlive it.
    ~Running() {
        if (!process_ || ended_) return;
        process_->child()->signal_group(SIGTERM);
        auto status = process_->wait_for(10s);
        if (!status || !*status) {
            process_->kill_group();
            (void)process_->wait();
        }
    }

    bool started() const { return process_.has_value(); }
    PipeReader& out() { return *out_; }
    PipeReader& err() { return *err_; }
    pid_t pid() const { return process_->pid(); }

    // SIGTERM, then the exit status; the whole group is killed when it has not ended within 30 s.
    std::optional<platform::ExitStatus> terminate() {
        if (!process_) return std::nullopt;
        ::kill(process_->pid(), SIGTERM);
        return wait_ended(30s);
    }
    // The exit status once the program and what it started (the web views' processes, in its
    // process group) have ended: a next run on the same data folder finds nothing still holding it.
    std::optional<platform::ExitStatus> wait_ended(std::chrono::milliseconds timeout) {
        auto status = process_->wait_for(timeout);
        if (status && *status) {
            ended_ = true;
            const pid_t group = process_->pid();
            for (int i = 0; i < 200 && ::kill(-group, 0) == 0; ++i) std::this_thread::sleep_for(50ms);
            return **status;
        }
        ADD_FAILURE() << "the program did not end within " << timeout.count() << " ms";
        process_->kill_group();
        (void)process_->wait();
        ended_ = true;
        return std::nullopt;
    }

private:
    std::optional<platform::Process> process_;
    std::optional<PipeReader> out_, err_;
    bool ended_ = false;
};

// Polls until the condition holds, a look every 20 ms. Each look may run an X tool, which a loaded
// machine slows: the bound is in time, generous, and only ends a wait that never will.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 180s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A private X display and session bus for one test.
class VirtualDisplay {
public:
    VirtualDisplay() {
        // -displayfd: the server picks a free display and writes its number once it accepts clients.
        // -noreset: the check below is the first client, and its leaving must not reset the server
        // just as the program connects.
        xvfb_.emplace(platform::SpawnOptions{.argv = {"Xvfb", "-displayfd", "1", "-noreset", "-screen", "0",
                                                      "1280x800x24", "-nolisten", "tcp"}});
        if (!xvfb_->started()) return;
        auto number = xvfb_->out().line_starting("", 30s);
        if (!number || number->empty()) {
            ADD_FAILURE() << "Xvfb did not start: " << xvfb_->err().text();
            return;
        }
        display_ = ":" + *number;
        // The number is ours only while our server holds the display's socket: a client must reach
        // this server, not another suite's that took the number after it.
        if (!owns_display() || tool({"xwininfo", "-root"}).find("(the root window)") == std::string::npos) {
            ADD_FAILURE() << "Xvfb wrote display " << display_ << " but does not answer on it\n"
                          << describe();
            display_.clear();
            return;
        }
        bus_process_.emplace(platform::SpawnOptions{
            .argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}});
        if (!bus_process_->started()) return;
        auto address = bus_process_->out().line_starting("", 30s);
        if (!address || address->empty()) {
            ADD_FAILURE() << "dbus-daemon did not start: " << bus_process_->err().text();
            return;
        }
        bus_ = *address;
    }

    bool ready() const { return !display_.empty() && !bus_.empty(); }
    const std::string& display() const { return display_; }
    const std::string& bus() const { return bus_; }

    // The environment of a program on this display: its own HOME, nothing of the caller's desktop.
    platform::ChildEnv env(const std::filesystem::path& home, const std::filesystem::path& quorrel) const {
        return {.inherit = true,
                .set = {{"DISPLAY", display_},
                        {"DBUS_SESSION_BUS_ADDRESS", bus_},
                        {"HOME", home.string()},
                        {"QUORREL_HOME", quorrel.string()},
                        {"NO_AT_BRIDGE", "1"},
                        {"GDK_BACKEND", "x11"}},
                .remove = {"WAYLAND_DISPLAY", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME",
                           "XDG_RUNTIME_DIR"}};
    }

    // Runs an X tool on this display, for a minute at most, and answers its standard output.
    std::string tool(std::vector<std::string> argv) const {
        argv.insert(argv.begin(), {"timeout", "60"});
        auto run = platform::run_and_capture(
            {.argv = std::move(argv), .env = {.inherit = true, .set = {{"DISPLAY", display_}}}});
        if (!run) {
            ADD_FAILURE() << "cannot run an X tool: " << run.error().message();
            return {};
        }
        return run->out;
    }

    // What tells why a program could not open the display: whether our server still runs, what it
    // wrote, and which process holds each of the display's sockets.
    std::string describe() const {
        std::ostringstream text;
        text << "display " << display_ << ": Xvfb " << (xvfb_alive() ? "running" : "not running")
             << "\nXvfb stderr:\n"
             << (xvfb_ ? xvfb_->err().text() : std::string()) << "\nsocket file " << socket_path()
             << (std::filesystem::exists(socket_path()) ? " exists" : " is missing") << "\nlisteners:\n";
        const std::set<std::string> ours = xvfb_sockets();
        for (const auto& [inode, path] : listeners())
            text << "  " << path << " inode " << inode
                 << (ours.contains(inode) ? " (ours)" : " (another process)") << "\n";
        return text.str();
    }

private:
    std::string socket_path() const { return "/tmp/.X11-unix/X" + display_.substr(1); }

    bool xvfb_alive() const {
        if (!xvfb_ || !xvfb_->started()) return false;
        std::ifstream stat("/proc/" + std::to_string(xvfb_->pid()) + "/stat");
        std::string pid, name, state;
        return stat >> pid >> name >> state && state != "Z";
    }

    // The inodes of the sockets our Xvfb has open.
    std::set<std::string> xvfb_sockets() const {
        std::set<std::string> inodes;
        if (!xvfb_alive()) return inodes;
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(xvfb_->pid()) + "/fd", error)) {
            const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
            if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
        }
        return inodes;
    }

    // The listening sockets named for this display, abstract (@) and in the file system: inode, name.
    std::vector<std::pair<std::string, std::string>> listeners() const {
        std::vector<std::pair<std::string, std::string>> found;
        std::ifstream table("/proc/net/unix");
        std::string line;
        std::getline(table, line);
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, refs, protocol, flags, type, state, inode, path;
            fields >> slot >> refs >> protocol >> flags >> type >> state >> inode >> path;
            const std::string name = path.starts_with('@') ? path.substr(1) : path;
            if (flags == "00010000" && name == socket_path()) found.emplace_back(inode, path);
        }
        return found;
    }

    // Our server holds the display's abstract socket, which the X libraries try first and which
    // no other server can take while we hold it.
    bool owns_display() const {
        const std::set<std::string> ours = xvfb_sockets();
        for (const auto& [inode, path] : listeners())
            if (path.starts_with('@') && ours.contains(inode)) return true;
        return false;
    }

    // Mutable: a failure message reads its stderr from a const display.
    mutable std::optional<Running> xvfb_;
    std::optional<Running> bus_process_;
    std::string display_;
    std::string bus_;
};

}  // namespace tarnwick::testing
