#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "core/kept_environment.h"
#include "core/try.h"
#include "platform/job.h"

extern char** environ;

namespace tarnwick::platform {

std::error_code last_error() { return {errno, std::system_category()}; }

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

EnvEntries current_environment() {
    EnvEntries entries;
    for (char** p = environ; p != nullptr && *p != nullptr; ++p) {
        std::string_view entry(*p);
        std::size_t eq = entry.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        if (app::kept_from_children(entry.substr(0, eq))) continue;
        entries.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return entries;
}

std::vector<std::string> build_environment(const ChildEnv& env) {
    // Keeps the base order and puts new names at the end, so the child sees a familiar layout.
    std::vector<std::pair<std::string, std::string>> entries;
    std::map<std::string, std::size_t, std::less<>> index;
    auto put = [&](const std::string& name, const std::string& value) {
        if (auto it = index.find(name); it != index.end()) {
            entries[it->second].second = value;
        } else {
            index.emplace(name, entries.size());
            entries.emplace_back(name, value);
        }
    };
    if (env.inherit) {
        for (const auto& [name, value] : current_environment()) put(name, value);
    }
    for (const auto& [name, value] : env.set) put(name, value);
    std::vector<std::string> result;
    result.reserve(entries.size());
    for (auto& [name, value] : entries) {
        bool removed = false;
        for (const auto& r : env.remove) removed = removed || r == name;
        if (!removed) result.push_back(name + "=" + value);
    }
    return result;
}

// glibc 2.36 declares the pidfd calls without C linkage, so the system calls are made directly.
UniqueFd open_pidfd(pid_t pid) { return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

bool signal_pidfd(const UniqueFd& pidfd, int sig) {
    return pidfd && ::syscall(SYS_pidfd_send_signal, pidfd.get(), sig, nullptr, 0) == 0;
}

// ---- Child ----

namespace {

// Children a Child waits for, by number, from before they start (hold_child_start) until they are
// reaped or their Child is dropped. Never destroyed: a reaper thread may still look while the
// program exits.
struct WaitedChildren {
    std::shared_mutex starts;
    std::mutex mutex;
    std::multiset<pid_t> pids;
};

WaitedChildren& waited_children() {
    static auto* table = new WaitedChildren;
    return *table;
}

void stop_waiting_for(pid_t pid) {
    auto& table = waited_children();
    std::lock_guard lock(table.mutex);
    if (auto it = table.pids.find(pid); it != table.pids.end()) table.pids.erase(it);
}

bool waited_for(pid_t pid) {
    auto& table = waited_children();
    std::lock_guard lock(table.mutex);
    return table.pids.contains(pid);
}

}  // namespace

std::shared_lock<std::shared_mutex> hold_child_start() { return std::shared_lock(waited_children().starts); }

Child::Child(pid_t pid, UniqueFd pidfd, std::shared_ptr<Job> job)
    : pid_(pid), pidfd_(std::move(pidfd)), job_(std::move(job)) {
    auto& table = waited_children();
    std::lock_guard lock(table.mutex);
    table.pids.insert(pid_);
}

Child::~Child() {
    std::lock_guard lock(mutex_);
    if (!status_) stop_waiting_for(pid_);
}

namespace {

ExitStatus status_from_siginfo(const siginfo_t& info) {
    ExitStatus status;
    if (info.si_code == CLD_EXITED) {
        status.code = info.si_status;
    } else {
        status.signal = info.si_status;
    }
    return status;
}

}  // namespace

// Looks without reaping (WNOWAIT) so that the lock is never held across a blocking wait; the reap
// itself then happens under the lock, where signals are sent too.
SysResult<std::optional<ExitStatus>> Child::reap_if_ended(bool block, bool end_group) {
    {
        std::lock_guard lock(mutex_);
        if (status_) return status_;
    }
    // With a pidfd the wait names this child and no later holder of its number.
    idtype_t type = pidfd_ ? P_PIDFD : P_PID;
    id_t id = pidfd_ ? static_cast<id_t>(pidfd_.get()) : static_cast<id_t>(pid_);
    siginfo_t info{};
    int options = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
    int rc;
    do {
        info.si_pid = 0;
        rc = ::waitid(type, id, &info, options);
    } while (rc < 0 && errno == EINTR);
    std::lock_guard lock(mutex_);
    if (status_) return status_;
    if (rc < 0) return std::unexpected(last_error());
    if (info.si_pid == 0) return std::optional<ExitStatus>{};
    // Unreaped, the child's number still names its group and nothing else.
    if (end_group) ::kill(-pid_, SIGKILL);
    // A kill-on-close job goes with its leader: what the leader left is ended while its number still
    // names its session and group.
    if (job_) job_->end(pid_);
    do {
        rc = ::waitid(type, id, &info, WEXITED);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return std::unexpected(last_error());
    status_ = status_from_siginfo(info);
    stop_waiting_for(pid_);
    return status_;
}

SysResult<ExitStatus> Child::wait() {
    auto status = reap_if_ended(true);
    if (!status) return std::unexpected(status.error());
    return **status;
}

SysResult<std::optional<ExitStatus>> Child::try_wait() { return reap_if_ended(false); }

SysResult<std::optional<ExitStatus>> Child::try_wait_ending_group() { return reap_if_ended(false, true); }

SysResult<ExitStatus> Child::wait_ending_group() {
    auto status = reap_if_ended(true, true);
    if (!status) return std::unexpected(status.error());
    return **status;
}

SysResult<std::optional<ExitStatus>> Child::wait_for(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        auto status = reap_if_ended(false);
        if (!status || *status) return status;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::optional<ExitStatus>{};
        if (pidfd_) {
            pollfd p{pidfd_.get(), POLLIN, 0};
            int rc = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count() + 1, 1 << 30)));
            if (rc < 0 && errno != EINTR) return std::unexpected(last_error());
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
        }
    }
}

bool Child::while_unreaped(const std::function<void(pid_t)>& f) {
    std::lock_guard lock(mutex_);
    if (status_) return false;
    f(pid_);
    return true;
}

bool Child::signal_group(int sig) {
    return while_unreaped([sig](pid_t pid) { ::kill(-pid, sig); });
}

void Child::end_job() {
    if (!job_) return;
    std::lock_guard lock(mutex_);
    job_->end(status_ ? std::nullopt : std::optional<pid_t>(pid_));
}

void Child::end_tree() {
    signal_group(SIGKILL);
    end_job();
}

bool Process::kill_group() const {
    const bool signalled = child_->signal_group(SIGKILL);
    child_->end_job();
    return signalled;
}

// ---- the descriptor limit ----

namespace {

// Set at start, before any thread, and read by every start of a child: none is RLIM_INFINITY.
std::atomic<rlim_t> g_children_soft_limit{RLIM_INFINITY};

}  // namespace

bool raise_descriptor_limit() {
    rlimit now{};
    if (::getrlimit(RLIMIT_NOFILE, &now) != 0) return false;
    if (now.rlim_cur >= now.rlim_max) {
        g_children_soft_limit.store(RLIM_INFINITY);
        return true;
    }
    const rlimit raised{.rlim_cur = now.rlim_max, .rlim_max = now.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return false;
    g_children_soft_limit.store(now.rlim_cur);
    return true;
}

std::optional<rlim_t> children_descriptor_limit() {
    const rlim_t soft = g_children_soft_limit.load();
    if (soft == RLIM_INFINITY) return std::nullopt;
    return soft;
}

std::optional<rlimit> descriptor_limit_for_child() {
    const auto soft = children_descriptor_limit();
    rlimit now{};
    if (!soft || ::getrlimit(RLIMIT_NOFILE, &now) != 0) return std::nullopt;
    return rlimit{.rlim_cur = std::min(*soft, now.rlim_max), .rlim_max = now.rlim_max};
}

// ---- spawn ----

namespace {

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnActions() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnActions() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// Writes without letting a closed pipe raise SIGPIPE for the whole process: the signal is blocked
// for this thread and a pending one is taken back before it is unblocked.
ssize_t write_no_sigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipe_set, old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    bool already_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    ssize_t n = ::write(fd, data, size);
    int saved = errno;
    if (n < 0 && saved == EPIPE && !already_pending) {
        timespec zero{0, 0};
        while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    errno = saved;
    return n;
}

struct Pipe {
    UniqueFd read, write;
};

SysResult<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_error());
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The child side of a start that must die with its parent thread, or go into its job's control
// group before its program runs: only async-signal-safe calls between fork and exec. An exec
// failure's errno comes back through a close-on-exec pipe.
SysResult<pid_t> fork_with_death_signal(const fs::path& program, const SpawnOptions& options,
                                        std::vector<char*>& argv, std::vector<char*>& envp,
                                        const UniqueFd& in, const UniqueFd& out, const UniqueFd& err,
                                        const UniqueFd& cgroup_procs, const std::optional<rlimit>& limit) {
    auto report = make_pipe();
    if (!report) return std::unexpected(report.error());
    const pid_t parent = ::getpid();
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    auto file_fd = [&](Stdio how, int target) -> int {
        if (how != Stdio::file) return -1;
        const fs::path& file = target == 0   ? options.in_file
                               : target == 1 ? options.out_file
                                             : options.err_file;
        return ::open(file.c_str(), (target == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC) | O_CLOEXEC,
                      0600);
    };
    const int files[3] = {file_fd(options.in, 0), file_fd(options.out, 1), file_fd(options.err, 2)};
    const Stdio hows[3] = {options.in, options.out, options.err};
    const int pipes[3] = {in.get(), out.get(), err.get()};
    // Read on both sides of the vfork, which returns twice: kept in memory, not in a register.
    const char* volatile cwd = options.cwd ? options.cwd->c_str() : nullptr;
    // The child shares this process's memory until its exec (vfork): copying the page tables of a
    // program this size doubled a thread's creation (45 to 80 ms, its git starts). Every signal is
    // blocked meanwhile, so the child runs none of this process's handlers before it sets them back
    // to their defaults; its steps touch nothing but the system. One that joins a control group
    // forks: it must not move this process's memory's task there.
    sigset_t all_signals, kept_mask;
    sigfillset(&all_signals);
    pthread_sigmask(SIG_SETMASK, &all_signals, &kept_mask);
    pid_t pid = cgroup_procs ? ::fork() : ::vfork();
    if (pid != 0) pthread_sigmask(SIG_SETMASK, &kept_mask, nullptr);
    if (pid < 0) {
        auto error = last_error();
        for (int fd : files)
            if (fd >= 0) ::close(fd);
        if (null_fd >= 0) ::close(null_fd);
        return std::unexpected(error);
    }
    if (pid == 0) {
        auto fail = [&] {
            int code = errno;
            (void)!::write(report->write.get(), &code, sizeof code);
            ::_exit(127);
        };
        if (cgroup_procs && ::write(cgroup_procs.get(), "0", 1) != 1) fail();
        if (limit && ::setrlimit(RLIMIT_NOFILE, &*limit) != 0) fail();
        if (options.end_with_parent) {
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
            if (::getppid() != parent) ::_exit(127);  // the parent ended before the signal was set
        }
        if (options.new_session ? ::setsid() < 0 : ::setpgid(0, 0) != 0) fail();
        sigset_t none;
        sigemptyset(&none);
        for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int target = 0; target < 3; ++target) {
            int source = hows[target] == Stdio::pipe   ? pipes[target]
                         : hows[target] == Stdio::file ? files[target]
                         : hows[target] == Stdio::null ? null_fd
                                                       : target;
            if (source < 0) fail();
            if (source != target && ::dup2(source, target) < 0) fail();
        }
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        int report_fd = report->write.get();
        ::fcntl(report_fd, F_SETFD, FD_CLOEXEC);
        if (cwd && ::chdir(cwd) != 0) fail();
        ::execve(program.c_str(), argv.data(), envp.data());
        fail();
    }
    for (int fd : files)
        if (fd >= 0) ::close(fd);
    if (null_fd >= 0) ::close(null_fd);
    report->write.reset();
    int code = 0;
    ssize_t n;
    do {
        n = ::read(report->read.get(), &code, sizeof code);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof code)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(std::error_code(code, std::system_category()));
    }
    return pid;
}

}  // namespace

bool write_all_to_pipe(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = write_no_sigpipe(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

SysResult<Process> spawn_process(const SpawnOptions& options) {
    if (options.argv.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    ChildEnv child_vars = options.env;
    if (options.job) child_vars.set.push_back(options.job->tag());
    std::vector<std::string> env = build_environment(child_vars);
    EnvEntries child_env;
    for (const auto& entry : env) {
        std::size_t eq = entry.find('=');
        if (entry.compare(0, eq, "PATH") == 0 && eq == 4)
            child_env.emplace_back("PATH", entry.substr(eq + 1));
    }
    auto program = find_program_in_env(options.argv[0], child_env);
    if (!program) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));

    SpawnActions sa;
    Process process;
    UniqueFd child_in, child_out, child_err;
    // The posix_spawn_file_actions calls answer their error number, 0 when the action was added.
    auto added = [](int rc) -> SysResult<void> {
        if (rc != 0) return std::unexpected(std::error_code(rc, std::system_category()));
        return {};
    };
    auto wire = [&](Stdio how, int target, UniqueFd& parent_end, UniqueFd& child_end) -> SysResult<void> {
        if (how == Stdio::null) {
            return added(posix_spawn_file_actions_addopen(&sa.actions, target, "/dev/null",
                                                          target == 0 ? O_RDONLY : O_WRONLY, 0));
        }
        if (how == Stdio::file) {
            const fs::path& file = target == 0   ? options.in_file
                                   : target == 1 ? options.out_file
                                                 : options.err_file;
            return added(posix_spawn_file_actions_addopen(
                &sa.actions, target, file.c_str(), target == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC,
                0600));
        }
        if (how == Stdio::pipe) {
            auto pipe = make_pipe();
            if (!pipe) return std::unexpected(pipe.error());
            if (target == 0) {
                child_end = std::move(pipe->read);
                parent_end = std::move(pipe->write);
            } else {
                child_end = std::move(pipe->write);
                parent_end = std::move(pipe->read);
            }
            return added(posix_spawn_file_actions_adddup2(&sa.actions, child_end.get(), target));
        }
        return {};
    };
    TRY_VOID(wire(options.in, 0, process.in_, child_in));
    TRY_VOID(wire(options.out, 1, process.out_, child_out));
    TRY_VOID(wire(options.err, 2, process.err_, child_err));
    posix_spawn_file_actions_addclosefrom_np(&sa.actions, 3);
    if (options.cwd) posix_spawn_file_actions_addchdir_np(&sa.actions, options.cwd->c_str());

    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigmask(&sa.attr, &mask);
    sigset_t defaults;
    sigfillset(&defaults);
    posix_spawnattr_setsigdefault(&sa.attr, &defaults);
    posix_spawnattr_setpgroup(&sa.attr, 0);
    // A new session also makes the child its group's leader; it has no controlling terminal then.
    short group_flag = options.new_session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setflags(&sa.attr, group_flag | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argv = options.argv;
    auto argv_c = c_strings(argv);
    auto env_c = c_strings(env);
    pid_t pid = 0;
    const auto starting = hold_child_start();
    const UniqueFd cgroup_procs = options.job ? options.job->open_cgroup_procs() : UniqueFd();
    const auto limit = descriptor_limit_for_child();
    if (options.end_with_parent || cgroup_procs || limit) {
        // posix_spawn has no step for prctl, a control group or a resource limit, so this start
        // forks and does the file actions itself.
        auto forked = fork_with_death_signal(*program, options, argv_c, env_c, child_in, child_out, child_err,
                                             cgroup_procs, limit);
        if (!forked) return std::unexpected(forked.error());
        pid = *forked;
        UniqueFd pidfd = open_pidfd(pid);
        process.child_ = std::make_shared<Child>(pid, std::move(pidfd), options.job);
        return process;
    }
    int rc = ::posix_spawn(&pid, program->c_str(), &sa.actions, &sa.attr, argv_c.data(), env_c.data());
    if (rc != 0) return std::unexpected(std::error_code(rc, std::system_category()));
    UniqueFd pidfd = open_pidfd(pid);
    process.child_ = std::make_shared<Child>(pid, std::move(pidfd), options.job);
    return process;
}

SysResult<Output> run_and_capture(const SpawnOptions& options, std::string_view input) {
    return run_and_capture_within(options, CaptureLimits{}, input);
}

SysResult<Output> run_and_capture_within(const SpawnOptions& options, const CaptureLimits& limits,
                                         std::string_view input) {
    SpawnOptions o = options;
    o.in = input.empty() ? Stdio::null : Stdio::pipe;
    o.out = Stdio::pipe;
    o.err = Stdio::pipe;
    auto process = spawn_process(o);
    if (!process) return std::unexpected(process.error());

    Output output;
    std::size_t written = 0;
    if (input.empty()) process->stdin_pipe().reset();
    int in_fd = process->stdin_pipe().get();
    if (in_fd >= 0) ::fcntl(in_fd, F_SETFL, ::fcntl(in_fd, F_GETFL) | O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + limits.time;
    // Past a limit the group dies; a member that left the group could still hold a pipe, so the
    // pipes are dropped rather than read to their end.
    auto stop = [&](bool& flag) {
        flag = true;
        process->kill_group();
        process->stdout_pipe().reset();
        process->stderr_pipe().reset();
        process->stdin_pipe().reset();
    };
    char buffer[16384];
    while (process->stdout_pipe() || process->stderr_pipe() || process->stdin_pipe()) {
        pollfd fds[3];
        int n = 0;
        auto add = [&](UniqueFd& fd, short events) {
            if (fd) fds[n++] = pollfd{fd.get(), events, 0};
        };
        add(process->stdout_pipe(), POLLIN);
        add(process->stderr_pipe(), POLLIN);
        add(process->stdin_pipe(), POLLOUT);
        int wait_ms = -1;
        if (limits.time.count() > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                stop(output.timed_out);
                break;
            }
            wait_ms = static_cast<int>(std::min<std::int64_t>(left.count() + 1, 60'000));
        }
        const int ready = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == process->stdin_pipe().get()) {
                ssize_t w = write_no_sigpipe(fds[i].fd, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                    process->stdin_pipe().reset();
                }
                continue;
            }
            bool is_out = fds[i].fd == process->stdout_pipe().get();
            ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
            if (r > 0) {
                (is_out ? output.out : output.err).append(buffer, static_cast<std::size_t>(r));
            } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                (is_out ? process->stdout_pipe() : process->stderr_pipe()).reset();
            }
        }
        if (limits.output_bytes > 0 && output.out.size() + output.err.size() > limits.output_bytes) {
            stop(output.too_much_output);
            break;
        }
    }
    auto status = process->wait();
    if (!status) return std::unexpected(status.error());
    output.status = *status;
    return output;
}

// ---- the process table ----

namespace {

bool parse_stat(std::string_view text, ProcessEntry& entry) {
    // "pid (comm) state ppid pgrp session tty_nr ..."; comm may hold blanks and parentheses.
    std::size_t close = text.rfind(')');
    if (close == std::string_view::npos || close + 2 >= text.size()) return false;
    std::string_view rest = text.substr(close + 2);
    entry.state = rest[0];
    // Fields 4 to 22 of the line: ppid, pgrp, session, tty_nr, ..., starttime.
    long long fields[19] = {};
    std::size_t pos = 1;
    for (long long& field : fields) {
        while (pos < rest.size() && rest[pos] == ' ') ++pos;
        auto [end, ec] = std::from_chars(rest.data() + pos, rest.data() + rest.size(), field);
        if (ec != std::errc()) return false;
        pos = static_cast<std::size_t>(end - rest.data());
    }
    entry.ppid = static_cast<pid_t>(fields[0]);
    entry.pgrp = static_cast<pid_t>(fields[1]);
    entry.session = static_cast<pid_t>(fields[2]);
    entry.tty_nr = static_cast<int>(fields[3]);
    entry.start_ticks = static_cast<unsigned long long>(fields[18]);
    return true;
}

}  // namespace

std::optional<ProcessEntry> read_process(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buffer[1024];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    ProcessEntry entry;
    entry.pid = pid;
    if (!parse_stat(std::string_view(buffer, static_cast<std::size_t>(n)), entry)) return std::nullopt;
    return entry;
}

std::vector<ProcessEntry> list_processes() {
    std::vector<ProcessEntry> entries;
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return entries;
    while (dirent* d = ::readdir(dir)) {
        pid_t pid = 0;
        std::string_view name(d->d_name);
        auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (ec != std::errc() || end != name.data() + name.size()) continue;
        if (auto entry = read_process(pid)) entries.push_back(*entry);
    }
    ::closedir(dir);
    return entries;
}

namespace {

// The children of this process, from each thread's list (a subreaper's orphans go to one of its
// threads); from the whole table where the kernel keeps no such list.
std::vector<pid_t> own_children() {
    std::vector<pid_t> children;
    DIR* tasks = ::opendir("/proc/self/task");
    bool listed = tasks != nullptr;
    while (listed) {
        dirent* d = ::readdir(tasks);
        if (d == nullptr) break;
        if (d->d_name[0] == '.') continue;
        std::ifstream file(std::string("/proc/self/task/") + d->d_name + "/children");
        if (!file) {
            // A thread that ended meanwhile has no list; a kernel without the lists has none at all.
            std::error_code ec;
            if (!fs::exists(std::string("/proc/self/task/") + d->d_name, ec)) continue;
            listed = false;
            break;
        }
        for (pid_t pid = 0; file >> pid;) children.push_back(pid);
    }
    if (tasks != nullptr) ::closedir(tasks);
    if (listed) return children;
    children.clear();
    const pid_t self = ::getpid();
    for (const auto& entry : list_processes())
        if (entry.ppid == self) children.push_back(entry.pid);
    return children;
}

}  // namespace

void reap_left_children() {
    // No child starts meanwhile whose Child is not known yet.
    std::unique_lock starts(waited_children().starts);
    const pid_t group = ::getpgrp();
    for (pid_t pid : own_children()) {
        auto entry = read_process(pid);
        if (!entry || entry->state != 'Z' || entry->pgrp == group || waited_for(pid)) continue;
        // An ended child keeps its number until it is reaped: this is the process just read.
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) < 0 && errno == EINTR) {
        }
    }
}

bool reap_left_child(const UniqueFd& pidfd, pid_t pid) {
    if (!pidfd || waited_for(pid)) return false;
    siginfo_t info{};
    int rc;
    do {
        info.si_pid = 0;
        rc = ::waitid(P_PIDFD, static_cast<id_t>(pidfd.get()), &info, WEXITED | WNOHANG);
    } while (rc < 0 && errno == EINTR);
    return rc == 0 && info.si_pid != 0;
}

bool has_child_process(pid_t parent) {
    for (const auto& entry : list_processes()) {
        if (entry.ppid == parent && entry.pid != parent && entry.state != 'Z' && entry.state != 'X')
            return true;
    }
    return false;
}

namespace {

// The boot time from /proc/stat ("btime <seconds>"), in whole seconds since the epoch.
std::optional<long long> boot_time_seconds() {
    std::ifstream stat("/proc/stat");
    std::string key;
    long long value = 0;
    while (stat >> key) {
        if (key == "btime" && (stat >> value)) return value;
        stat.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return std::nullopt;
}

// State and start time (clock ticks after boot, field 22) of a /proc/<pid>/stat line.
bool parse_start(std::string_view text, char& state, unsigned long long& start_ticks) {
    std::size_t close = text.rfind(')');
    if (close == std::string_view::npos || close + 2 >= text.size()) return false;
    std::string_view rest = text.substr(close + 2);
    state = rest[0];
    // rest holds fields 3 onward, one blank apart; the start time is its 20th.
    for (int field = 3; field < 22; ++field) {
        auto blank = rest.find(' ');
        if (blank == std::string_view::npos) return false;
        rest.remove_prefix(blank + 1);
    }
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), start_ticks);
    return ec == std::errc() && end != rest.data();
}

}  // namespace

bool process_running_since(pid_t pid, std::chrono::system_clock::time_point moment) {
    if (pid <= 0) return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) return false;
    char state = '?';
    unsigned long long ticks = 0;
    if (!parse_start(line, state, ticks)) return true;  // unreadable: assume it may be the writer
    if (state == 'Z' || state == 'X') return false;
    const auto boot = boot_time_seconds();
    const long per_second = ::sysconf(_SC_CLK_TCK);
    if (!boot || per_second <= 0) return true;
    const auto started =
        std::chrono::system_clock::time_point(std::chrono::seconds(*boot)) +
        std::chrono::milliseconds(ticks * 1000 / static_cast<unsigned long long>(per_second));
    return started <= moment + std::chrono::seconds(1);
}

void set_thread_name(std::string_view name) {
    constexpr std::size_t limit = 15;
    if (name.size() > limit && name.starts_with("tarnwick-")) name.remove_prefix(9);
    std::string shortened(name.substr(0, limit));
    ::pthread_setname_np(::pthread_self(), shortened.c_str());
}

}  // namespace tarnwick::platform
