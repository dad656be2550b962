/*
 * Starts programs for the installer and turns their output and exit status into a result.
 * ProcessRunner::run gives each of the child's two output pipes to a detached thread, and both
 * threads put their lines into one shared LineQueue. The calling thread takes the lines out again,
 * passes them to the sink, and looks at the cancel flag and the deadline between them. run_capture
 * is the short form for probes: it has no queue and no cancel flag, only fixed limits on time and
 * output size.
 */
#include "installer/runner.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "core/utf8.h"
#include "platform/line_reader.h"
#include "platform/process.h"

namespace tarnwick::installer {

namespace {

// The lines both readers of one run hand over; the readers are detached, so it is shared.
struct LineQueue {
    // Guards both `lines` and `open_readers`, so the consumer sees the two in a consistent state.
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::string> lines;
    // Two because run starts one reader for standard output and one for standard error. The output
    // is complete only when this is zero and `lines` is empty.
    int open_readers = 2;

    void push(std::string line) {
        {
            std::lock_guard lock(mutex);
            lines.push_back(std::move(line));
        }
        ready.notify_one();
    }
    void reader_done() {
        {
            std::lock_guard lock(mutex);
            --open_readers;
        }
        ready.notify_one();
    }
};

// Only the end is trimmed, so indentation stays. A line of nothing but blanks becomes an empty
// string and is still handed on.
std::string trimmed_line(std::string_view bytes) {
    std::string line = app::to_valid_utf8(bytes);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' ||
                             line.back() == '\n' || line.back() == '\v' || line.back() == '\f'))
        line.pop_back();
    return line;
}

// Runs on a detached thread and may outlive run, which is why it holds the descriptor and a share
// of the queue itself. reader_done has to follow a failed read too, or run would go on waiting
// until it was cancelled or met its deadline.
void read_lines(platform::UniqueFd fd, std::shared_ptr<LineQueue> queue) {
    // A failed read ends the output as its end does.
    ignore_failure(platform::read_lines(fd.get(), std::numeric_limits<std::size_t>::max(),
                                        [&](std::string_view line) { queue->push(trimmed_line(line)); }),
                   "a failed read ends the output as its end does");
    queue->reader_done();
}

platform::SpawnOptions spawn_options(std::vector<std::string> argv, const std::string& path_value) {
    platform::SpawnOptions options;
    options.argv = std::move(argv);
    // With no input connected, a command cannot sit waiting for the user to answer a prompt.
    options.in = platform::Stdio::null;
    options.out = platform::Stdio::pipe;
    options.err = platform::Stdio::pipe;
    options.env.set.emplace_back("PATH", path_value);
    return options;
}

}  // namespace

std::string command_line_text(const ToolCommand& command) {
    std::string text;
    // Each pair is followed by two blanks: GOBIN=/t with program "go" and argument "version" reads
    // "GOBIN=/t  go version".
    for (const auto& [name, value] : command.env) text += name + "=" + value + "  ";
    text += command.program;
    for (const auto& arg : command.args) text += " " + arg;
    return text;
}

std::optional<fs::path> find_on_path(std::string_view name, std::string_view path_value) {
    return platform::find_program_in_path(name, path_value);
}

Result<void> ProcessRunner::run(const ToolCommand& command, const fs::path& folder,
                                const std::string& path_value, const std::atomic<bool>& cancel,
                                const LineSink& on_line) const {
    auto program = find_on_path(command.program, path_value);
    if (!program) return std::unexpected(errors::install_manager_missing(command.program));
    std::vector<std::string> argv{program->string()};
    argv.insert(argv.end(), command.args.begin(), command.args.end());
    auto options = spawn_options(std::move(argv), path_value);
    // The command's own pairs first, then PATH, so the installer's PATH value wins.
    options.env.set.insert(options.env.set.begin(), command.env.begin(), command.env.end());
    options.cwd = folder;
    auto spawned = platform::spawn_process(options);
    if (!spawned) return std::unexpected(errors::install_io(spawned.error().message()));
    auto child = spawned->child();
    auto queue = std::make_shared<LineQueue>();
    std::thread(read_lines, std::move(spawned->stdout_pipe()), queue).detach();
    std::thread(read_lines, std::move(spawned->stderr_pipe()), queue).detach();

    const auto deadline = std::chrono::steady_clock::now() + deadline_;
    std::deque<std::string> last;
    // Signals the whole group, so helper processes the command started in it are killed as well.
    const auto stop = [&] {
        child->signal_group(SIGKILL);
        ignore_failure(child->wait_ending_group(), "the child was killed; waiting reaps it");
    };
    for (;;) {
        if (cancel.load()) {
            stop();
            return std::unexpected(errors::install_cancelled());
        }
        // A tool that prints without pause still meets its deadline: it is looked at on every turn.
        if (std::chrono::steady_clock::now() >= deadline) {
            stop();
            // Added without trimming, so after 12 kept lines the failure text has 13, with this
            // note last.
            last.emplace_back("it did not finish in time and was stopped");
            break;
        }
        std::optional<std::string> line;
        bool ended = false;
        {
            std::unique_lock lock(queue->mutex);
            // The timeout bounds how long a silent command can hold off the next look at the
            // cancel flag and the deadline.
            queue->ready.wait_for(lock, std::chrono::milliseconds(50),
                                  [&] { return !queue->lines.empty() || queue->open_readers == 0; });
            if (!queue->lines.empty()) {
                line = std::move(queue->lines.front());
                queue->lines.pop_front();
            } else {
                // Judged only when the queue is empty, so lines queued before the last reader
                // finished are still delivered.
                ended = queue->open_readers == 0;
            }
        }
        if (line) {
            // Called with the mutex released, so a slow sink does not hold up the readers.
            if (on_line) on_line(*line);
            if (last.size() == kKeptLines) last.pop_front();
            last.push_back(std::move(*line));
            continue;
        }
        if (ended) break;
    }
    auto status = child->wait_ending_group();
    if (!status) return std::unexpected(errors::install_io(status.error().message()));
    if (status->success()) return {};
    std::string output;
    for (const auto& kept : last) {
        if (!output.empty()) output += '\n';
        output += kept;
    }
    return std::unexpected(command_failed(command_line_text(command), status->as_code(), std::move(output)));
}

std::optional<std::string> run_capture(const fs::path& program, const std::vector<std::string>& args,
                                       const std::string& path_value) {
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto options = spawn_options(std::move(argv), path_value);
    platform::CaptureLimits limits;
    limits.time = std::chrono::seconds(5);
    limits.output_bytes = 1 << 20;
    auto output = platform::run_and_capture_within(options, limits);
    if (!output || output->timed_out || output->too_much_output || !output->status.success())
        return std::nullopt;
    // Standard error is included, so a version printed there is found too.
    return app::to_valid_utf8(output->out) + app::to_valid_utf8(output->err);
}

}  // namespace tarnwick::installer
