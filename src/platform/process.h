// Child processes: started from an argument vector (never a shell string), each in a process group
// of its own so that signalling the group reaches the whole tree (our stand-in for a job object),
// waited for with or without a time-out, and the process table read from /proc.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "platform/process_lookup.h"

namespace tarnwick::platform {

namespace fs = std::filesystem;

// Operating-system results: the cause as an error code, whose message() is the system's text.
template <class T>
using SysResult = Expected<T, std::error_code>;

class Job;  // platform/job.h

std::error_code last_error();

// An owned file descriptor, closed when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// The environment a child starts with: this process's own (unless inherit is false), then every
// entry of set in order (a later entry of one name wins), then the names of remove taken out.
struct ChildEnv {
    bool inherit = true;
    EnvEntries set;
    std::vector<std::string> remove;
};

// This process's environment as entries, in the order the C library keeps them.
EnvEntries current_environment();
// The child's environment as name=value entries.
std::vector<std::string> build_environment(const ChildEnv& env);

// How a process ended.
struct ExitStatus {
    std::optional<int> code;    // when it exited
    std::optional<int> signal;  // when a signal ended it

    bool success() const { return code == 0; }
    // The exit code, or 128 + the signal as a POSIX shell reports it.
    std::int32_t as_code() const { return code ? *code : 128 + signal.value_or(0); }
    bool operator==(const ExitStatus&) const = default;
};

// A started child, shared by whoever waits for it and whoever signals it. The child is reaped
// exactly once, and signals are only sent while it is not reaped, so its process id (and the group
// and session ids it leads) can never name another program by then. A child that leads a job ends
// the job when it ends, before it is reaped. Until then (or until it is dropped) no reaper of left
// children takes it.
class Child {
public:
    Child(pid_t pid, UniqueFd pidfd, std::shared_ptr<Job> job = nullptr);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    // Blocks until the child ends.
    SysResult<ExitStatus> wait();
    // None when the child has not ended within the time-out.
    SysResult<std::optional<ExitStatus>> wait_for(std::chrono::milliseconds timeout);
    // None while the child runs.
    SysResult<std::optional<ExitStatus>> try_wait();
    // As try_wait, but once the child has ended its group is sent SIGKILL before the child is reaped:
    // what it started and left running ends with it, as a kill-on-close job would end it.
    SysResult<std::optional<ExitStatus>> try_wait_ending_group();
    // Blocks until the child ends, then ends its group the same way before reaping it.
    SysResult<ExitStatus> wait_ending_group();

    // Sends sig to the child's process group (the tree, unless a member left it). False once the
    // child has been reaped.
    bool signal_group(int sig);
    // Runs f with the child's pid while the child is not reaped, so that nothing can reap it and
    // free its number meanwhile. False (f not run) once it has been reaped.
    bool while_unreaped(const std::function<void(pid_t)>& f);
    // SIGKILL to every process of the child's job, the child too (Job::end); nothing without a job.
    void end_job();
    // SIGKILL to the child's group and to its job: all it started, wherever it went.
    void end_tree();

private:
    SysResult<std::optional<ExitStatus>> reap_if_ended(bool block, bool end_group = false);

    pid_t pid_;
    UniqueFd pidfd_;
    std::shared_ptr<Job> job_;
    std::mutex mutex_;
    std::optional<ExitStatus> status_;
};

// `file`: the stream is the file the options name for it (created or truncated for output).
enum class Stdio { inherit, null, pipe, file };

struct SpawnOptions {
    // argv[0] is the program: a path, or a bare name looked up on the child's PATH.
    std::vector<std::string> argv;
    ChildEnv env;
    std::optional<fs::path> cwd;
    Stdio in = Stdio::null;
    Stdio out = Stdio::pipe;
    Stdio err = Stdio::pipe;
    fs::path in_file, out_file, err_file;  // for Stdio::file
    // The child leads a session of its own (no controlling terminal) instead of only a group.
    bool new_session = false;
    // The child gets SIGKILL when the thread that started it ends (PR_SET_PDEATHSIG): a long-lived
    // thread's children do not outlive the program even when it is killed.
    bool end_with_parent = false;
    // The job the child leads: its tag goes into the child's environment, and the child's end (or a
    // kill of its tree) ends everything the job holds.
    std::shared_ptr<Job> job;
};

// A spawned process with the parent's ends of its pipes. Dropping it does not stop the process.
class Process {
public:
    const std::shared_ptr<Child>& child() const { return child_; }
    pid_t pid() const { return child_->pid(); }
    UniqueFd& stdin_pipe() { return in_; }
    UniqueFd& stdout_pipe() { return out_; }
    UniqueFd& stderr_pipe() { return err_; }

    SysResult<ExitStatus> wait() { return child_->wait(); }
    SysResult<std::optional<ExitStatus>> wait_for(std::chrono::milliseconds t) { return child_->wait_for(t); }
    // SIGKILL to the whole group, and to the whole job when the process leads one.
    bool kill_group() const;

private:
    friend SysResult<Process> spawn_process(const SpawnOptions&);
    std::shared_ptr<Child> child_;
    UniqueFd in_, out_, err_;
};

// Raises this process's soft limit of open descriptors to its hard one (a connection, a terminal, a
// watched folder each hold one; Debian starts a program with 1024), and keeps the soft limit it had:
// every program started from here (spawn_process, the terminals of pty.h) gets that one back, as it
// would have from the user's shell. Once, at start, before any thread; false when the limit could
// not be read or raised (nothing is changed then). Called again with the soft limit already at the
// hard one, the children keep this process's limit.
bool raise_descriptor_limit();
// The soft limit children get back; none when this process's soft limit is the one it started with.
std::optional<rlim_t> children_descriptor_limit();
// What a child's start sets between its fork and its exec to give it that limit back (the hard one
// unchanged); none when there is nothing to give back. Taken before the fork.
std::optional<rlimit> descriptor_limit_for_child();

// Starts argv[0] with its arguments as the leader of a new process group. A program that is not
// found, or that cannot be executed, is an error here rather than a child that exits with 127.
SysResult<Process> spawn_process(const SpawnOptions& options);

// A running program's output and exit, for short helpers: stdout and stderr read to the end.
struct Output {
    ExitStatus status;
    std::string out;
    std::string err;
    // Set when a limit stopped the program: its group was killed, `status` says how it then ended.
    bool timed_out = false;
    bool too_much_output = false;
};
SysResult<Output> run_and_capture(const SpawnOptions& options, std::string_view input = {});

// What a capture waits for and takes in before it kills the program's group.
struct CaptureLimits {
    std::chrono::milliseconds time{0};  // 0: no limit
    std::size_t output_bytes = 0;       // both streams together; 0: no limit
};
// As run_and_capture, both pipes drained while it waits; past a limit the group gets SIGKILL and the
// answer says which limit stopped it.
SysResult<Output> run_and_capture_within(const SpawnOptions& options, const CaptureLimits& limits,
                                         std::string_view input = {});

// A descriptor that names one process for as long as it is open (invalid when the process is gone
// or the kernel has none), and a signal sent through it.
UniqueFd open_pidfd(pid_t pid);
bool signal_pidfd(const UniqueFd& pidfd, int sig);

// One line of the process table.
struct ProcessEntry {
    pid_t pid = 0;
    pid_t ppid = 0;
    pid_t pgrp = 0;
    pid_t session = 0;
    int tty_nr = 0;  // controlling terminal as /proc encodes it; 0 for none
    char state = '?';
    unsigned long long start_ticks = 0;  // clock ticks after boot; with the pid, names one process
};
// The processes that /proc shows now (ones that end while it is read are left out).
std::vector<ProcessEntry> list_processes();
// One process's line, none when it is gone.
std::optional<ProcessEntry> read_process(pid_t pid);
// Held (shared) from before a child starts until its Child is made, so that the reaper of left
// children never takes a child that is about to be waited for.
std::shared_lock<std::shared_mutex> hold_child_start();
// Reaps every ended child of this process that nobody here waits for: not a Child's (made and not
// dropped), and not in this process's own group, where other code (libraries among it) keeps the
// children it starts and waits for by number. What a subreaper's orphans become when they end.
void reap_left_children();
// Reaps the process the pidfd names when it has ended and is a child of this process that no Child
// waits for; whether it did.
bool reap_left_child(const UniqueFd& pidfd, pid_t pid);

// Whether a live (not zombie) process other than parent has parent as its parent.
bool has_child_process(pid_t parent);
// Whether a live (not zombie) process with this id runs now and had started by `moment` (within the
// second that /proc's boot time is rounded to). A process that started later only reuses the id of
// one that has ended, so a file stamped `moment` by the process that held the id is not its own.
bool process_running_since(pid_t pid, std::chrono::system_clock::time_point moment);

// The current thread's name as the system shows it; Linux keeps 15 bytes, so a longer name loses a
// leading "tarnwick-" and then its tail.
void set_thread_name(std::string_view name);

// The strings as an exec argument or environment array, ended by a null pointer; the pointers are
// into `strings`, which must outlive the array.
std::vector<char*> c_strings(std::vector<std::string>& strings);

// Writes all of `data` to a pipe without letting a reader that went away raise SIGPIPE (a test
// program or a helper mode may not ignore it); false when the reader is gone or the write fails.
bool write_all_to_pipe(int fd, std::string_view data);

}  // namespace tarnwick::platform
