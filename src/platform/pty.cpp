#include "platform/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "platform/job.h"

namespace tarnwick::platform {

namespace {

// /proc's encoding of a device number (the kernel's new_encode_dev).
int encode_tty_nr(dev_t dev) {
    unsigned major_no = major(dev);
    unsigned minor_no = minor(dev);
    return static_cast<int>((minor_no & 0xffU) | (major_no << 8) | ((minor_no & ~0xffU) << 12));
}

// Signals the processes that match, each through a pidfd taken before it is checked again, so that
// a process that ended meanwhile and whose number was given out again is never reached.
void signal_matching(const std::vector<ProcessEntry>& candidates,
                     bool (*still_matches)(const ProcessEntry&, int), int key,
                     const std::vector<int>& signals) {
    for (const auto& candidate : candidates) {
        UniqueFd pidfd = open_pidfd(candidate.pid);
        if (!pidfd) continue;
        auto now = read_process(candidate.pid);
        if (!now || !still_matches(*now, key)) continue;
        for (int sig : signals) signal_pidfd(pidfd, sig);
    }
}

// The start of a program on the terminal side that goes into its job's control group first, or
// gets back the descriptor limit this program was started with: the steps posix_spawn would take,
// by hand between fork and exec (async-signal-safe calls only). An exec failure's errno comes back
// through a close-on-exec pipe.
SysResult<pid_t> fork_into_cgroup(const fs::path& program, const std::string& slave_path,
                                  const std::optional<fs::path>& cwd, std::vector<char*>& argv,
                                  std::vector<char*>& envp, const UniqueFd& cgroup_procs,
                                  const std::optional<rlimit>& limit) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(last_error());
    const char* terminal = slave_path.c_str();
    const char* folder = cwd ? cwd->c_str() : nullptr;
    // As spawn_process's own start: the child shares this process's memory until its exec, with
    // every signal blocked until it has set them back to their defaults; one that joins a control
    // group forks.
    sigset_t all_signals, kept_mask;
    sigfillset(&all_signals);
    pthread_sigmask(SIG_SETMASK, &all_signals, &kept_mask);
    const pid_t pid = cgroup_procs ? ::fork() : ::vfork();
    if (pid != 0) pthread_sigmask(SIG_SETMASK, &kept_mask, nullptr);
    if (pid < 0) {
        auto error = last_error();
        ::close(report[0]);
        ::close(report[1]);
        return std::unexpected(error);
    }
    if (pid == 0) {
        auto fail = [&] {
            int code = errno;
            (void)!::write(report[1], &code, sizeof code);
            ::_exit(127);
        };
        if (cgroup_procs && ::write(cgroup_procs.get(), "0", 1) != 1) fail();
        if (limit && ::setrlimit(RLIMIT_NOFILE, &*limit) != 0) fail();
        if (::setsid() < 0) fail();
        for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Opened after setsid() and without O_NOCTTY, the terminal side becomes the session's
        // controlling terminal.
        const int fd = ::open(terminal, O_RDWR);
        if (fd < 0) fail();
        for (int target = 0; target < 3; ++target)
            if (fd != target && ::dup2(fd, target) < 0) fail();
        if (fd > 2) ::close(fd);
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        if (folder && ::chdir(folder) != 0) fail();
        ::execve(program.c_str(), argv.data(), envp.data());
        fail();
    }
    ::close(report[1]);
    int code = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &code, sizeof code);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof code)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(std::error_code(code, std::system_category()));
    }
    return pid;
}

}  // namespace

SysResult<PtyPair> open_pty(PtySize size) {
    PtyPair pair;
    pair.master = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!pair.master) return std::unexpected(last_error());
    if (::grantpt(pair.master.get()) != 0 || ::unlockpt(pair.master.get()) != 0) {
        return std::unexpected(last_error());
    }
    char name[128];
    if (int rc = ::ptsname_r(pair.master.get(), name, sizeof name); rc != 0) {
        return std::unexpected(std::error_code(rc, std::system_category()));
    }
    pair.slave_path = name;
    winsize ws{};
    ws.ws_row = size.rows;
    ws.ws_col = size.cols;
    if (::ioctl(pair.master.get(), TIOCSWINSZ, &ws) != 0) return std::unexpected(last_error());
    pair.slave = UniqueFd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!pair.slave) return std::unexpected(last_error());
    termios t{};
    if (::tcgetattr(pair.slave.get(), &t) == 0) {
        t.c_iflag |= IUTF8;
        ::tcsetattr(pair.slave.get(), TCSANOW, &t);
    }
    struct stat st {};
    if (::fstat(pair.slave.get(), &st) != 0) return std::unexpected(last_error());
    pair.tty_nr = encode_tty_nr(st.st_rdev);
    if (::fcntl(pair.master.get(), F_SETFL, ::fcntl(pair.master.get(), F_GETFL) | O_NONBLOCK) != 0) {
        return std::unexpected(last_error());
    }
    return pair;
}

SysResult<std::shared_ptr<Pty>> Pty::spawn(PtyPair pair, const PtyCommand& command) {
    // The terminal side goes when this function returns, whatever happens.
    UniqueFd slave = std::move(pair.slave);
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) return std::unexpected(last_error());

    ChildEnv child_vars = command.env;
    if (command.job) child_vars.set.push_back(command.job->tag());
    std::vector<std::string> env = build_environment(child_vars);
    EnvEntries child_path;
    for (const auto& entry : env) {
        if (entry.starts_with("PATH=")) child_path.emplace_back("PATH", entry.substr(5));
    }
    auto program = find_program_in_env(command.program, child_path);
    if (!program) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Opened after setsid() and without O_NOCTTY, the terminal side becomes the session's
    // controlling terminal.
    posix_spawn_file_actions_addopen(&actions, 0, pair.slave_path.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (command.cwd) posix_spawn_file_actions_addchdir_np(&actions, command.cwd->c_str());
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigmask(&attr, &mask);
    sigset_t defaults;
    sigfillset(&defaults);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argv;
    argv.reserve(command.args.size() + 1);
    argv.push_back(command.program);
    argv.insert(argv.end(), command.args.begin(), command.args.end());
    auto argv_c = c_strings(argv);
    auto env_c = c_strings(env);
    pid_t pid = 0;
    const auto starting = hold_child_start();
    const UniqueFd cgroup_procs = command.job ? command.job->open_cgroup_procs() : UniqueFd();
    const auto limit = descriptor_limit_for_child();
    if (cgroup_procs || limit) {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        auto forked =
            fork_into_cgroup(*program, pair.slave_path, command.cwd, argv_c, env_c, cgroup_procs, limit);
        if (!forked) return std::unexpected(forked.error());
        pid = *forked;
    } else {
        int rc = ::posix_spawn(&pid, program->c_str(), &actions, &attr, argv_c.data(), env_c.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (rc != 0) return std::unexpected(std::error_code(rc, std::system_category()));
    }

    auto child = std::make_shared<Child>(pid, open_pidfd(pid), command.job);
    return std::make_shared<Pty>(std::move(pair.master), std::move(wake), std::move(child), pair.tty_nr);
}

Pty::Pty(UniqueFd master, UniqueFd wake, std::shared_ptr<Child> child, int tty_nr)
    : master_(std::move(master)), wake_(std::move(wake)), child_(std::move(child)), tty_nr_(tty_nr) {}

Pty::~Pty() { close(); }

bool Pty::wait_ready(short events) {
    while (!closed_.load()) {
        pollfd fds[2] = {{master_.get(), events, 0}, {wake_.get(), POLLIN, 0}};
        int rc = ::poll(fds, 2, -1);
        if (rc < 0 && errno != EINTR) return true;  // let the next call report the fault
        if (fds[1].revents != 0) return false;
        if (fds[0].revents != 0) return true;
    }
    return false;
}

SysResult<std::size_t> Pty::read(char* buffer, std::size_t size) {
    while (!closed_.load()) {
        ssize_t n = ::read(master_.get(), buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        // EIO: every holder of the terminal side has closed it, which ends the output.
        if (errno == EIO) return 0;
        if (errno != EAGAIN) return std::unexpected(last_error());
        if (!wait_ready(POLLIN)) break;
    }
    return 0;
}

SysResult<void> Pty::write_all(std::string_view bytes) {
    std::lock_guard lock(write_mutex_);
    while (!bytes.empty()) {
        if (closed_.load()) return std::unexpected(std::make_error_code(std::errc::broken_pipe));
        ssize_t n = ::write(master_.get(), bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return std::unexpected(last_error());
        if (!wait_ready(POLLOUT)) return std::unexpected(std::make_error_code(std::errc::broken_pipe));
    }
    return {};
}

SysResult<void> Pty::resize(PtySize size) {
    if (closed_.load()) return std::unexpected(std::make_error_code(std::errc::broken_pipe));
    winsize ws{};
    ws.ws_row = size.rows;
    ws.ws_col = size.cols;
    if (::ioctl(master_.get(), TIOCSWINSZ, &ws) != 0) return std::unexpected(last_error());
    return {};
}

SysResult<std::size_t> Pty::unread_input() const {
    if (closed_.load()) return std::unexpected(std::make_error_code(std::errc::broken_pipe));
    char name[128];
    if (int rc = ::ptsname_r(master_.get(), name, sizeof name); rc != 0)
        return std::unexpected(std::error_code(rc, std::system_category()));
    // Never the caller's controlling terminal, and never a wait for a carrier.
    const UniqueFd side(::open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!side) return std::unexpected(last_error());
    struct stat st {};
    if (::fstat(side.get(), &st) != 0) return std::unexpected(last_error());
    if (!S_ISCHR(st.st_mode) || !::isatty(side.get()))
        return std::unexpected(std::make_error_code(std::errc::not_a_stream));
    int count = 0;
    if (::ioctl(side.get(), FIONREAD, &count) != 0) return std::unexpected(last_error());
    return static_cast<std::size_t>(std::max(count, 0));
}

std::vector<ProcessEntry> Pty::attached_processes() const {
    std::vector<ProcessEntry> attached;
    for (const auto& entry : list_processes()) {
        if (entry.tty_nr == tty_nr_ && entry.tty_nr != 0) attached.push_back(entry);
    }
    return attached;
}

SysResult<pid_t> Pty::foreground_group() const {
    pid_t group = ::tcgetpgrp(master_.get());
    if (group < 0) return std::unexpected(last_error());
    return group;
}

SysResult<void> Pty::kill() {
    std::error_code failure;
    child_->while_unreaped([&failure](pid_t leader) {
        // The leader's number is held while it is unreaped, so its group and session ids are ours.
        if (::kill(-leader, SIGKILL) != 0) failure = last_error();
        std::set<pid_t> groups;
        std::vector<ProcessEntry> members;
        for (const auto& entry : list_processes()) {
            if (entry.session == leader && entry.pgrp != leader && groups.insert(entry.pgrp).second) {
                members.push_back(entry);
            }
        }
        // One member of each other group, checked through its pidfd, stands for the group.
        for (const auto& member : members) {
            UniqueFd pidfd = open_pidfd(member.pid);
            if (!pidfd) continue;
            auto now = read_process(member.pid);
            if (now && now->session == leader && now->pgrp == member.pgrp) ::kill(-member.pgrp, SIGKILL);
        }
    });
    child_->end_job();
    if (failure) return std::unexpected(failure);
    return {};
}

void Pty::hang_up() {
    signal_matching(attached_processes(), [](const ProcessEntry& e, int tty) { return e.tty_nr == tty; },
                    tty_nr_, {SIGHUP, SIGCONT});
}

void Pty::hang_up_all_but_leader() {
    auto others = attached_processes();
    std::erase_if(others, [leader = pid()](const ProcessEntry& e) { return e.pid == leader; });
    signal_matching(others, [](const ProcessEntry& e, int tty) { return e.tty_nr == tty; }, tty_nr_,
                    {SIGHUP, SIGCONT});
}

void Pty::close() {
    if (closed_.exchange(true)) return;
    hang_up();
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
}

}  // namespace tarnwick::platform
