#include "buildproject/step.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <thread>

#include "core/utf8.h"
#include "platform/job.h"

namespace tarnwick::buildproject {

namespace {

using Clock = std::chrono::steady_clock;

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Lines from both readers in the order they were read, bounded by bytes.
class LineQueue {
public:
    explicit LineQueue(int readers) : open_(readers) {}

    // False once nobody takes lines any more.
    bool push(std::string line) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return closed_ || bytes_ < max_queued_bytes; });
        if (closed_) return false;
        bytes_ += line.size();
        lines_.push_back(std::move(line));
        ready_.notify_one();
        return true;
    }
    void reader_done() {
        std::lock_guard lock(mutex_);
        --open_;
        ready_.notify_one();
    }
    enum class Pop { lines, timeout, ended };
    // Every line waiting, taken at once: one lock per wake-up rather than per line.
    Pop pop(std::deque<std::string>& lines, Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        ready_.wait_until(lock, deadline, [&] { return !lines_.empty() || open_ == 0; });
        if (lines_.empty()) return open_ == 0 ? Pop::ended : Pop::timeout;
        lines.clear();
        lines.swap(lines_);
        bytes_ = 0;
        room_.notify_all();
        return Pop::lines;
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        room_.notify_all();
    }
    bool closed() {
        std::lock_guard lock(mutex_);
        return closed_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<std::string> lines_;
    std::size_t bytes_ = 0;
    int open_;
    bool closed_ = false;
};

std::string finished_line(std::string_view bytes) {
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.remove_suffix(1);
    return app::to_valid_utf8(bytes);
}

// Reads one pipe into lines until its end or until the queue is closed; closes the pipe.
void read_lines(platform::UniqueFd pipe, const std::shared_ptr<LineQueue>& queue) {
    platform::set_thread_name("tarnwick-build-out");
    std::string partial;
    char buffer[8192];
    while (!queue->closed()) {
        pollfd pfd{.fd = pipe.get(), .events = POLLIN, .revents = 0};
        int ready = ::poll(&pfd, 1, 100);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (ready == 0) continue;
        ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::string_view chunk(buffer, static_cast<std::size_t>(n));
        bool open = true;
        while (open && !chunk.empty()) {
            auto end = chunk.find('\n');
            if (end == std::string_view::npos) {
                partial.append(chunk);
                chunk = {};
            } else {
                partial.append(chunk.substr(0, end + 1));
                chunk.remove_prefix(end + 1);
                open = queue->push(finished_line(partial));
                partial.clear();
            }
            if (open && partial.size() >= max_line_bytes) {
                open = queue->push(finished_line(partial));
                partial.clear();
            }
        }
        if (!open) break;
    }
    if (!partial.empty()) queue->push(finished_line(partial));
    queue->reader_done();
}

// Whether the program has ended, without reaping it (its group stays ours to end).
bool program_ended(platform::Child& child) {
    bool ended = false;
    child.while_unreaped([&](pid_t pid) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            ended = true;
    });
    return ended;
}

void end_tree(platform::Child& child) {
    if (child.pid() > 1) child.end_tree();
}

// Plain output lines that arrive together go out as one "output" event: a line an event made the
// event framing, not the tools, the limit of a flooding build. Anything else a line causes (its
// progress, its messages) flushes the batch first, so the events keep the order of the lines.
class OutputBatch {
public:
    explicit OutputBatch(RootBuildContext& context) : context_(context) {}
    void append(std::string_view text) {
        text_.append(text);
        if (text_.size() >= max_batch_bytes) flush();
    }
    void flush() {
        if (text_.empty()) return;
        context_.send(progress::Output{context_.root_text, std::move(text_)});
        text_.clear();
    }
    bool empty() const { return text_.empty(); }

private:
    RootBuildContext& context_;
    std::string text_;
};

void handle_line(const std::string& line, RootBuildContext& context, OutputBatch& batch,
                 CompileParser& parser, const BuildStep& step) {
    auto outcome = parser.parse_output_line(line);
    if (!outcome.display) {
        batch.append(line);
        batch.append("\n");
        if (outcome.progress) {
            batch.flush();
            context.send(progress::Progress{context.root_text, std::nullopt, *outcome.progress});
        }
    } else if (!outcome.display->empty()) {
        batch.append(*outcome.display);
        batch.append("\n");
    }
    if (!outcome.messages.empty()) {
        batch.flush();
        publish_build_messages(context, std::move(outcome.messages), step.cwd);
    }
}

}  // namespace

void cancel_build_control(ProcessControl& control) {
    control.stopped.store(true);
    std::shared_ptr<platform::Child> job;
    {
        std::lock_guard lock(control.job_mutex);
        job = control.job;
    }
    if (job) end_tree(*job);
}

std::string resolve_step_program(const BuildStep& step) {
    fs::path program(step.program);
    const auto components = std::distance(program.begin(), program.end());
    if (!program.is_absolute() && components > 1) return app::to_valid_utf8((step.cwd / program).native());
    if (components != 1) return step.program;
    std::string search;
    bool from_step = false;
    for (const auto& [name, value] : step.env)
        if (ascii_iequal(name, "PATH")) {
            search = value;
            from_step = true;
            break;
        }
    if (!from_step)
        if (const char* own = std::getenv("PATH")) search = own;
    if (auto found = platform::find_program_in_path(step.program, search)) return found->string();
    return step.program;
}

StepResult run_build_step(const BuildStep& step, ProcessControl& control, RootBuildContext& context,
                          CompileParser& parser) {
    const std::string resolved = resolve_step_program(step);
    platform::SpawnOptions options;
    options.argv.push_back(resolved);
    options.argv.insert(options.argv.end(), step.args.begin(), step.args.end());
    for (const auto& [name, value] : step.env) options.env.set.emplace_back(name, value);
    options.cwd = step.cwd;
    options.in = platform::Stdio::null;
    // The step is a job: what its tool starts ends with the step or its cancel, wherever it went.
    options.job = platform::Job::create();
    auto spawned = platform::spawn_process(options);
    if (!spawned)
        return std::unexpected(
            errors::build_step_not_run("cannot start " + resolved + ": " + spawned.error().message()));
    std::shared_ptr<platform::Child> child = spawned->child();
    {
        std::lock_guard lock(control.job_mutex);
        control.job = child;
    }
    // A cancel that came while the program started has not seen it yet.
    if (control.stopped.load()) end_tree(*child);

    auto queue = std::make_shared<LineQueue>(2);
    int started = 0;
    try {
        std::thread(read_lines, std::move(spawned->stdout_pipe()), queue).detach();
        ++started;
        std::thread(read_lines, std::move(spawned->stderr_pipe()), queue).detach();
        ++started;
    } catch (const std::system_error& e) {
        for (; started < 2; ++started) queue->reader_done();
        queue->close();
        end_tree(*child);
        ignore_failure(child->wait(), "the child is reaped after the failure already reported");
        std::lock_guard lock(control.job_mutex);
        control.job.reset();
        return std::unexpected(
            errors::build_step_not_run(std::string("failed to start output threads: ") + e.what()));
    }

    std::optional<Clock::time_point> ended_at;
    std::deque<std::string> lines;
    OutputBatch batch(context);
    constexpr auto end_check_interval = std::chrono::milliseconds(10);
    Clock::time_point next_end_check{};
    while (true) {
        if (control.stopped.load()) {
            end_tree(*child);
            break;
        }
        auto now = Clock::now();
        // A wait call per line would cost a flooding build more than its lines do.
        if (!ended_at && now >= next_end_check) {
            if (program_ended(*child)) ended_at = now;
            next_end_check = now + end_check_interval;
        }
        if (ended_at && now - *ended_at >= step_exit_grace) break;
        auto deadline = now + cancel_poll;
        if (ended_at) deadline = std::min(deadline, *ended_at + step_exit_grace);
        // A batch waits only for lines already read: before blocking it goes out.
        auto popped = queue->pop(lines, batch.empty() ? deadline : now);
        if (popped == LineQueue::Pop::timeout && !batch.empty()) {
            batch.flush();
            popped = queue->pop(lines, deadline);
        }
        if (popped == LineQueue::Pop::ended) break;
        if (popped != LineQueue::Pop::lines) continue;
        for (const auto& line : lines) {
            if (control.stopped.load()) break;
            handle_line(line, context, batch, parser, step);
        }
    }
    batch.flush();
    queue->close();
    // What is left of the group goes with the step, as a kill-on-close job would take it.
    auto status = child->wait_ending_group();
    {
        std::lock_guard lock(control.job_mutex);
        control.job.reset();
    }
    if (!status) return std::unexpected(errors::build_step_not_run(status.error().message()));
    return *status;
}

}  // namespace tarnwick::buildproject
