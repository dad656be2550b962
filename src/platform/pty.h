// Pseudo terminals: a program started as the leader of its own session on the terminal side, with
// the controlling side kept here for reading its output, writing its input, resizing, the
// foreground test and ending everything that runs on it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace tarnwick::platform {

struct PtySize {
    std::uint16_t rows = 24;
    std::uint16_t cols = 80;
};

struct PtyCommand {
    std::string program;  // a path, or a bare name looked up on the child's PATH
    std::vector<std::string> args;
    ChildEnv env;
    std::optional<fs::path> cwd;
    // The job the program leads (SpawnOptions::job).
    std::shared_ptr<Job> job;
};

// A pseudo terminal that nothing runs in yet: both sides open.
struct PtyPair {
    UniqueFd master;
    UniqueFd slave;
    std::string slave_path;
    int tty_nr = 0;  // the terminal side as /proc's tty_nr names it
};

// Opens a terminal of the given size (UTF-8 input editing on).
SysResult<PtyPair> open_pty(PtySize size);

class Pty {
public:
    // Starts the command as the leader of a new session whose controlling terminal is the pair's
    // terminal side, which is released here whether or not the start succeeds.
    static SysResult<std::shared_ptr<Pty>> spawn(PtyPair pair, const PtyCommand& command);

    Pty(UniqueFd master, UniqueFd wake, std::shared_ptr<Child> child, int tty_nr);
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    pid_t pid() const { return child_->pid(); }
    const std::shared_ptr<Child>& child() const { return child_; }

    // Up to size bytes of output; 0 at the end of output (nothing holds the terminal side any
    // more) and once the terminal is closed. Interrupted reads are retried.
    SysResult<std::size_t> read(char* buffer, std::size_t size);
    // Writes every byte in order; concurrent writers never interleave. Blocks while the terminal's
    // input is full, until it drains, fails, or the terminal is closed.
    SysResult<void> write_all(std::string_view bytes);
    SysResult<void> resize(PtySize size);
    // The bytes written that the program has not read yet: its terminal side's input queue, looked
    // at through a descriptor of that side opened for the look and closed after it (one held open
    // here would keep the program's end from being seen).
    SysResult<std::size_t> unread_input() const;
    // The foreground process group of the terminal.
    SysResult<pid_t> foreground_group() const;
    // The processes that have this terminal as their controlling terminal now.
    std::vector<ProcessEntry> attached_processes() const;

    // SIGKILL to the leader's process group and to every other group of its session, and to every
    // process of its job when it leads one. Only the job is reached once the leader has been reaped.
    // The error is that of signalling the leader's group.
    SysResult<void> kill();
    // SIGHUP (and SIGCONT) to every process that still has this terminal as its controlling
    // terminal, as a terminal that goes away does.
    void hang_up();
    // The same for every such process but the leader: a leader that ends takes its job with it, so
    // what it started (the CLI a loader runs) hears the hang-up first.
    void hang_up_all_but_leader();
    // Hangs up, wakes every blocked read and write and makes later ones fail. The descriptors are
    // released when the last holder lets the object go.
    void close();
    bool closed() const { return closed_.load(); }

private:
    // Waits until fd is ready for events or the terminal is closed (false then).
    bool wait_ready(short events);

    UniqueFd master_;
    UniqueFd wake_;
    std::shared_ptr<Child> child_;
    int tty_nr_;
    std::mutex write_mutex_;
    std::atomic<bool> closed_{false};
};

}  // namespace tarnwick::platform
