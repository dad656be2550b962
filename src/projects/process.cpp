/*
 * Programs are started from an argument list without a shell, either captured, where the caller
 * waits and gets both outputs, or detached, where a background thread collects the exit status.
 * Failing to start is an error code, whereas a program that ran and exited non-zero is a normal
 * result with that exit code.
 */
#include "projects/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace tarnwick::projects {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Inherited entries that are unset or replaced are left out, then the set ones are appended. With
// A=1 and B=2 inherited, A unset and B set to 3, the child gets B=3 and no A. A name in both lists
// ends up set.
std::vector<std::string> child_environment(const ProcessOptions& options) {
    std::vector<std::string> out;
    auto dropped = [&](std::string_view entry) {
        auto name = entry.substr(0, entry.find('='));
        auto named = [&](const std::string& n) { return n == name; };
        return std::any_of(options.unset.begin(), options.unset.end(), named) ||
               std::any_of(options.set.begin(), options.set.end(),
                           [&](const auto& kv) { return kv.first == name; });
    };
    for (char** e = environ; e && *e; ++e)
        if (!dropped(*e)) out.emplace_back(*e);
    for (const auto& [name, value] : options.set) out.push_back(name + "=" + value);
    return out;
}

// The pointers lead into `texts`, which must outlive the spawn call and stay unchanged until then;
// the closing null marks the end of the array.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// Closes whatever is still open on every return path; -1 marks an end that is not open or was
// closed by hand.
struct Pipe {
    int read = -1;
    int write = -1;
    ~Pipe() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
};

std::expected<void, std::error_code> open_pipe(Pipe& pipe) {
    int fds[2];
    // Close-on-exec keeps these descriptors out of other children started meanwhile, which would
    // hold a write end open and delay the end of output. The duplicates on 1 and 2 do not carry
    // the flag, so the intended child keeps them.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_error());
    pipe.read = fds[0];
    pipe.write = fds[1];
    return {};
}

// A child ended by a signal has no exit code and gives none.
std::optional<int> exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return std::nullopt;
}

pid_t wait_for(pid_t pid, int& status) {
    pid_t done;
    do {
        done = ::waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    return done;
}

}  // namespace

std::expected<ProcessOutput, std::error_code> run_captured(const std::vector<std::string>& argv,
                                                           const ProcessOptions& options) {
    if (argv.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    Pipe out, err;
    if (auto made = open_pipe(out); !made) return std::unexpected(made.error());
    if (auto made = open_pipe(err); !made) return std::unexpected(made.error());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);

    std::vector<std::string> args = argv;
    auto arg_pointers = pointers(args);
    auto env = child_environment(options);
    auto env_pointers = pointers(env);
    pid_t pid = 0;
    const int started =
        ::posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, arg_pointers.data(), env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number instead of setting errno.
    if (started != 0) return std::unexpected(std::error_code(started, std::generic_category()));
    ::close(out.write);
    ::close(err.write);
    // While the parent held its write ends, the reads below could never see the end of output. The
    // -1 stops the destructor from closing numbers that may have been reused since.
    out.write = err.write = -1;

    ProcessOutput result;
    pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buffer[65536];
    // Both pipes are drained together: reading one to its end first could block the child on the
    // other once that pipe is full.
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, since a hang-up may come without POLLIN and the read then
            // reports the end.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // poll skips negative descriptors, so a finished pipe no longer wakes the loop.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    // Output may end before the child does, so this can still block; no time limit applies.
    if (wait_for(pid, status) < 0) return std::unexpected(last_error());
    result.exit_code = exit_code_of(status);
    return result;
}

std::expected<void, std::error_code> spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = argv;
    auto arg_pointers = pointers(args);
    pid_t pid = 0;
    const int started =
        ::posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, arg_pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return std::unexpected(std::error_code(started, std::generic_category()));
    // Someone must wait for the child or it would stay a zombie after exiting; its status is
    // discarded.
    std::thread([pid] {
        int status = 0;
        wait_for(pid, status);
    }).detach();
    return {};
}

std::optional<fs::path> find_on_path(std::string_view program) {
    // A name with a slash is checked as given and PATH is not searched.
    if (program.find('/') != std::string_view::npos) {
        if (::access(std::string(program).c_str(), X_OK) == 0) return fs::path(program);
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "";
    while (true) {
        auto end = dirs.find(':');
        auto dir = dirs.substr(0, end);
        // An empty entry stands for the current directory: "/bin::/opt" is tried as /bin, ., /opt.
        fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / program;
        std::error_code ec;
        // The file type is tested too, because X_OK also succeeds for a directory that may be
        // searched.
        if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string_view::npos) break;
        dirs.remove_prefix(end + 1);
    }
    return std::nullopt;
}

}  // namespace tarnwick::projects
