/*
 * Starts a child with its output on two pipes, gathers both streams and turns its end into an exit
 * code. run_process does the whole job in the order spawn_piped, read to the end, wait_child; a
 * caller of spawn_piped takes over the last two steps and the closing of the pipes. Operating
 * system failures come back as error codes, while a child that ran and failed is an ordinary
 * result.
 */
#include "git/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

extern char** environ;

namespace tarnwick::git {
namespace {

// Call it directly after the failing call, before anything else can change errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

// The program's environment with the changes applied, as NAME=value strings.
std::vector<std::string> child_environment(const std::vector<EnvChange>& changes) {
    std::vector<std::string> entries;
    for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
    // Old entries go before the new one is added, so the last change to a name wins. The '=' in
    // the prefix keeps a change to HOME from removing HOME_DIR.
    for (const auto& change : changes) {
        const std::string prefix = change.name + "=";
        std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(prefix); });
        if (change.value) entries.push_back(prefix + *change.value);
    }
    return entries;
}

// The result points into the given strings, so they must stay alive and unchanged until the spawn.
// The closing null marks the end of the array for exec.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// The -1 makes a second close harmless and tells run_process that the stream has ended.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A child killed by signal 9 gives 137.
int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

std::expected<PipedChild, std::error_code> spawn_piped(const ProcessSpec& spec) {
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    // Close-on-exec, so children started by other threads at the same moment do not inherit them.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(last_error());
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        auto ec = last_error();
        close_fd(out_pipe[0]), close_fd(out_pipe[1]);
        return std::unexpected(ec);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The copies made by dup2 are not close-on-exec, so the child keeps its standard streams while
    // the pipe descriptors themselves vanish at exec.
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);

    std::vector<std::string> argv_texts;
    argv_texts.push_back(spec.program);
    argv_texts.insert(argv_texts.end(), spec.args.begin(), spec.args.end());
    auto argv = pointers(argv_texts);
    auto env_texts = child_environment(spec.env);
    auto envp = pointers(env_texts);

    pid_t pid = -1;
    // posix_spawnp reports a failed exec (a missing program) as its own result.
    int failed = ::posix_spawnp(&pid, spec.program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or reading would never reach the end of the stream
    // after the child exits.
    close_fd(out_pipe[1]);
    close_fd(err_pipe[1]);
    if (failed != 0) {
        close_fd(out_pipe[0]);
        close_fd(err_pipe[0]);
        return std::unexpected(std::error_code(failed, std::generic_category()));
    }
    return PipedChild{pid, out_pipe[0], err_pipe[0]};
}

std::expected<int, std::error_code> wait_child(int pid) {
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) >= 0) return exit_code_of(status);
        if (errno != EINTR) return std::unexpected(last_error());
    }
}

// Both pipes are polled together: reading one to its end first could hang, with the child blocked
// on the other, full pipe.
std::expected<ProcessOutput, std::error_code> run_process(const ProcessSpec& spec) {
    auto child = spawn_piped(spec);
    if (!child) return std::unexpected(child.error());
    ProcessOutput output;
    int fds[2] = {child->out_fd, child->err_fd};
    std::string* sinks[2] = {&output.out, &output.err};
    char buffer[8192];
    while (fds[0] >= 0 || fds[1] >= 0) {
        pollfd polled[2];
        int count = 0;
        int which[2];
        for (int i = 0; i < 2; ++i) {
            // Ended streams are left out, so poll slots and streams can differ. With only standard
            // error open, slot 0 stands for stream 1, which is what `which` records.
            if (fds[i] < 0) continue;
            polled[count] = {fds[i], POLLIN, 0};
            which[count++] = i;
        }
        if (::poll(polled, static_cast<nfds_t>(count), -1) < 0) {
            if (errno == EINTR) continue;
            break;  // cannot happen with valid descriptors; the wait below still reaps the child
        }
        for (int p = 0; p < count; ++p) {
            // Any event leads to a read, hang-up included, because data may still be waiting; the
            // end shows as a read of 0.
            if (polled[p].revents == 0) continue;
            int i = which[p];
            ssize_t got = ::read(fds[i], buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close_fd(fds[i]);
            }
        }
    }
    close_fd(fds[0]);
    close_fd(fds[1]);
    auto code = wait_child(child->pid);
    if (!code) return std::unexpected(code.error());
    output.code = *code;
    return output;
}

}  // namespace tarnwick::git
