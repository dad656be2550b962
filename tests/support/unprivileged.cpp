/*
 * Runs a function in a forked child and brings its text back through a pipe. run_as_unprivileged
 * puts the drop of privileges and the reach check in front of the caller's check, then leaves the
 * fork, time limit and collection to run_in_child. The drop cannot be undone, which is why it
 * happens in the child. let_others_reach changes modes in the calling process, so it has to come
 * before the check that needs the way open.
 */
#include "support/unprivileged.h"

#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace tarnwick::testing {

namespace {

// A pipe may take only part of the text, so this goes on with the rest; any error but EINTR ends
// it silently.
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t wrote = ::write(fd, text.data(), text.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

// Empty means success, also when the process was not root to begin with.
std::string drop_privileges() {
    if (::geteuid() != 0) return {};
    // Groups go before the user: once the user id is given up, the process may no longer change
    // them.
    if (::setgroups(0, nullptr) != 0) return std::string("setgroups: ") + std::strerror(errno);
    if (::setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0)
        return std::string("setresgid: ") + std::strerror(errno);
    if (::setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0)
        return std::string("setresuid: ") + std::strerror(errno);
    // A check that still runs with root's powers would pass for the wrong reason.
    if (::geteuid() == 0 || ::setresuid(0, 0, 0) == 0) return "still root after dropping privileges";
    return {};
}

}  // namespace

std::string run_as_unprivileged(const std::function<std::string()>& check,
                                const std::filesystem::path& must_reach) {
    return run_in_child([&]() -> std::string {
        if (auto dropped = drop_privileges(); !dropped.empty()) return "cannot drop privileges: " + dropped;
        if (!must_reach.empty() && ::access(must_reach.c_str(), X_OK) != 0)
            return "cannot reach " + must_reach.string() + ": " + std::strerror(errno);
        return check();
    });
}

std::string run_in_child(const std::function<std::string()>& body, unsigned seconds) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return std::string("pipe: ") + std::strerror(errno);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return std::string("fork: ") + std::strerror(errno);
    }
    if (pid == 0) {
        ::close(pipe_fds[0]);
        ::alarm(seconds);
        std::string text;
        try {
            text = body();
        } catch (const std::exception& e) {
            text = std::string("the check threw: ") + e.what();
        }
        // Sent before _exit, which skips destructors and exit handlers, so the child does not tear
        // down its copy of the test's state.
        write_all(pipe_fds[1], text);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // Read to the end before waitpid: a child with more text than the pipe holds would block in
    // write while the parent waited for it. The end comes only once all write ends are closed, the
    // parent's own included.
    std::string text;
    char buffer[512];
    for (;;) {
        const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A signal outranks any text already received, which may be incomplete.
    if (WIFSIGNALED(status))
        return "the check ended by signal " + std::to_string(WTERMSIG(status)) +
               (WTERMSIG(status) == SIGALRM ? " (out of time)" : "");
    return text;
}

void let_others_reach(const std::filesystem::path& target, const std::filesystem::path& from) {
    namespace fs = std::filesystem;
    const fs::path top = fs::absolute(from).lexically_normal();
    // Purely lexical, so links are not resolved. From /t/a, the target /t/a/b/f gives "b", /t/a/f
    // gives "." and /t/c/f gives "../c", which is refused.
    const fs::path below = fs::absolute(target).parent_path().lexically_normal().lexically_relative(top);
    if (below.empty() || *below.begin() == "..")
        throw std::invalid_argument(target.string() + " is not under " + top.string());
    fs::path folder = top;
    fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
    for (const auto& part : below) {
        if (part == ".") continue;
        folder /= part;
        fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
    }
}

}  // namespace tarnwick::testing
