/*
 * Runs one gh process to its end and returns its exit code and streams. A single poll loop feeds
 * standard input and drains both outputs together, because doing one after the other could leave
 * gh and this process each waiting on a full pipe. The pipes belong to the process object, and
 * resetting one closes it. Failures after the spawn hand the child to reap_later, so the caller
 * gets the error without waiting for gh to exit.
 */
#include "publishing/gh.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>
#include <thread>

#include "core/utf8.h"
#include "git/runner.h"

namespace tarnwick::publishing {
namespace {

std::string cause_of(int error) { return std::error_code(error, std::generic_category()).message(); }

// A child whose output is no longer wanted is still reaped, off the caller's thread.
void reap_later(std::shared_ptr<platform::Child> child) {
    // The thread owns a share of the child, which keeps it alive until wait returns even though
    // run_gh has already left.
    std::thread([child = std::move(child)] {
        ignore_failure(child->wait(), "nobody waits for the program's end");
    }).detach();
}

}  // namespace

Result<GhOutput> run_gh(const fs::path& folder, const std::vector<std::string>& args,
                        const std::optional<std::string>& input, bool keep_stdout) {
    git::GitCommand command{
        .program = "gh", .args = args, .env = git::git_environment(folder), .cwd = folder};
    // Set over whatever the program's own environment holds.
    command.set_env("GH_PROMPT_DISABLED", "1");
    command.set_env("GH_NO_UPDATE_NOTIFIER", "1");
    auto options = git::spawn_options(command);
    options.in = input ? platform::Stdio::pipe : platform::Stdio::null;
    options.out = keep_stdout ? platform::Stdio::pipe : platform::Stdio::null;
    options.err = platform::Stdio::pipe;
    auto process = platform::spawn_process(options);
    if (!process)
        return std::unexpected(errors::gh_call_failed("gh could not be run: " + process.error().message()));

    // A reference, not a copy: resetting `in` closes the process's own end, which is how gh sees
    // the end of its input.
    auto& in = process->stdin_pipe();
    if (input && !in) {
        reap_later(process->child());
        return std::unexpected(errors::gh_call_failed("gh has no standard input to write to"));
    }
    std::string_view left = input ? std::string_view(*input) : std::string_view();
    // Empty input has nothing to wait for, so the pipe is closed before the loop.
    if (in && left.empty()) in.reset();

    std::string out, err;
    char buffer[65536];
    // Ends when every pipe is closed; ones sent to the null device are absent from the start.
    while (in || process->stdout_pipe() || process->stderr_pipe()) {
        pollfd fds[3];
        nfds_t n = 0;
        for (auto* fd : {&process->stdout_pipe(), &process->stderr_pipe()})
            if (*fd) fds[n++] = {fd->get(), POLLIN, 0};
        if (in) fds[n++] = {in.get(), POLLOUT, 0};
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            reap_later(process->child());
            return std::unexpected(errors::gh_call_failed("gh did not finish: " + cause_of(error)));
        }
        for (nfds_t i = 0; i < n; ++i) {
            // A hangup can arrive without POLLIN. It still goes on to the read, which returns 0
            // and closes the pipe.
            if (fds[i].revents == 0) continue;
            if (in && fds[i].fd == in.get()) {
                // POLLOUT promises room for PIPE_BUF bytes, so this write never blocks.
                const std::string_view piece = left.substr(0, PIPE_BUF);
                // Cleared so that a failure which sets no errno is told apart from a system error
                // left over from earlier.
                errno = 0;
                if (!platform::write_all_to_pipe(in.get(), piece)) {
                    const int error = errno;
                    reap_later(process->child());
                    return std::unexpected(errors::gh_call_failed(
                        "gh did not take what it was given: " +
                        (error ? cause_of(error) : std::string("failed to write whole buffer"))));
                }
                // With a PIPE_BUF of 4096, 10000 bytes go out as 4096, 4096 and 1808, and the pipe
                // closes after the last piece.
                left.remove_prefix(piece.size());
                if (left.empty()) in.reset();
                continue;
            }
            const bool is_out = process->stdout_pipe() && fds[i].fd == process->stdout_pipe().get();
            auto& pipe = is_out ? process->stdout_pipe() : process->stderr_pipe();
            const ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
            if (got > 0) {
                std::string& kept = is_out ? out : err;
                // Ten bytes below the limit, a read of 100 keeps 10 and drops 90; reading goes on
                // so that gh can finish.
                if (kept.size() < kGhStreamLimit)
                    kept.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(got),
                                                              kGhStreamLimit - kept.size()));
            } else if (got == 0) {
                pipe.reset();
            } else if (errno != EINTR && errno != EAGAIN) {
                const int error = errno;
                reap_later(process->child());
                return std::unexpected(errors::gh_call_failed("gh did not finish: " + cause_of(error)));
            }
        }
    }
    auto status = process->wait();
    if (!status)
        return std::unexpected(errors::gh_call_failed("gh did not finish: " + status.error().message()));
    // Cutting at the limit can split a character, so the text is made valid UTF-8 only here, once
    // it is whole.
    return GhOutput{app::to_valid_utf8(out), status->as_code(),
                    std::string(app::trim_unicode_space(app::to_valid_utf8(err)))};
}

Result<GhStatus> run_gh_quiet(const fs::path& folder, const std::vector<std::string>& args,
                              const std::optional<std::string>& input) {
    auto run = run_gh(folder, args, input, false);
    if (!run) return std::unexpected(run.error());
    return GhStatus{run->code, std::move(run->err)};
}

}  // namespace tarnwick::publishing
