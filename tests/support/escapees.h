// Processes a stand-in leaves behind on purpose, as a careless tool does: one that made a session of
// its own (setsid) and one that ignores the hang-up, each a `sleep` with a duration no other process
// uses; `all_kinds` adds one left by a double fork and one started with an empty environment. The
// stand-in runs script() (sourced from script_file() or put in its body); each escapee writes its
// pid into a file beside it. Whatever still runs the marked sleep is killed when the object goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/job.h"
#include "platform/process.h"

namespace tarnwick::testing {

// A process's command line as /proc gives it (arguments NUL-ended); empty once it is gone.
inline std::string read_cmdline(pid_t pid) {
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

class Escapees {
public:
    explicit Escapees(std::filesystem::path folder, bool all_kinds = false)
        : folder_(std::move(folder)), all_kinds_(all_kinds) {
        static std::atomic<int> made{0};
        marker_ = "1000." + std::to_string(::getpid()) + std::to_string(++made);
        std::filesystem::create_directories(folder_);
    }
    ~Escapees() {
        for (pid_t pid : running_marked()) ::kill(pid, SIGKILL);
    }
    Escapees(const Escapees&) = delete;
    Escapees& operator=(const Escapees&) = delete;

    std::size_t count() const { return all_kinds_ ? 4 : 2; }
    const std::string& marker() const { return marker_; }
    std::filesystem::path pid_file() const { return folder_ / "escapees.pids"; }

    // Starts them and waits until each has written its pid.
    std::string script() const {
        const std::string pids = "'" + pid_file().string() + "'";
        const std::string body = "echo $$ >> \"$1\"; exec sleep " + marker_;
        std::string text = ": > " + pids + "\n" + "setsid sh -c '" + body + "' sh " + pids + " &\n" +
                           "sh -c 'trap \"\" HUP; " + body + "' sh " + pids + " &\n";
        if (all_kinds_) {
            text += "( sh -c '" + body + "' sh " + pids + " & ) &\n";
            text += "env -i /bin/sh -c '" + body + "' sh " + pids + " &\n";
        }
        text += "while [ \"$(wc -l < " + pids + ")\" -lt " + std::to_string(count()) +
                " ]; do sleep 0.01; done\n";
        return text;
    }
    std::filesystem::path script_file() const {
        const auto file = folder_ / "escapees.sh";
        std::ofstream(file) << script();
        return file;
    }

    std::vector<pid_t> pids() const {
        std::vector<pid_t> out;
        std::ifstream in(pid_file());
        for (pid_t pid = 0; in >> pid;) out.push_back(pid);
        return out;
    }
    // Waits (30 s at most) until every escapee has written its pid.
    bool started() const {
        return poll([&] { return pids().size() >= count(); }, std::chrono::seconds(30));
    }
    // The escapees still there: running, or ended and not yet reaped although this process, their
    // parent, is the one to reap them.
    std::vector<pid_t> left() const {
        std::vector<pid_t> out;
        for (pid_t pid : pids()) {
            const auto entry = platform::read_process(pid);
            if (!entry) continue;
            const bool ended = entry->state == 'Z' || entry->state == 'X';
            if (ended ? entry->ppid == ::getpid() : runs_marked_sleep(pid)) out.push_back(pid);
        }
        return out;
    }
    // Whether none is left within `limit`.
    bool none_left(std::chrono::milliseconds limit = std::chrono::seconds(1)) const {
        return poll([&] { return left().empty(); }, limit);
    }
    std::string describe_left() const {
        std::ostringstream text;
        for (pid_t pid : left()) {
            const auto entry = platform::read_process(pid);
            text << pid << " (state " << (entry ? entry->state : '?') << ", parent "
                 << (entry ? entry->ppid : 0) << ") ";
        }
        return text.str();
    }

private:
    template <class F>
    static bool poll(F condition, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return condition();
    }
    bool runs_marked_sleep(pid_t pid) const {
        return read_cmdline(pid) == "sleep" + std::string(1, '\0') + marker_ + std::string(1, '\0');
    }
    std::vector<pid_t> running_marked() const {
        std::vector<pid_t> out;
        for (const auto& entry : platform::list_processes())
            if (entry.state != 'Z' && entry.state != 'X' && runs_marked_sleep(entry.pid))
                out.push_back(entry.pid);
        return out;
    }

    std::filesystem::path folder_;
    bool all_kinds_;
    std::string marker_;
};

// This test process as the program is: the reaper of what its children leave, until the end of the
// scope.
class KeptJobs {
public:
    explicit KeptJobs(std::string owner = "test") { ok_ = platform::keep_jobs(std::move(owner)).has_value(); }
    ~KeptJobs() { platform::stop_keeping_jobs(); }
    KeptJobs(const KeptJobs&) = delete;
    KeptJobs& operator=(const KeptJobs&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

}  // namespace tarnwick::testing
