// A run configuration's output to a page, end to end: a real `tarnwick --serve`, a run started by
// runconfig_start, and an event-stream client on loopback that reads the run's onOutput channel as a
// page does, until runconfig_exited. Every byte that arrives is checked against what was written.
//
//   runconfig_flood_bench [--mb N] [--stall S] [--tarnwick PATH]
//
// 1. On a pseudo terminal: N MB (200) of numbered lines from a writer (this program with --writer),
//    beside the same writer under `script -q` into a pipe; MB/s of each and their ratio (target 0.9).
// 2. On pipes: the same N MB; MB/s (target 50).
// 3. A stalled client: it stops reading for S seconds (10) in the middle of a piped flood; the
//    server's resident memory before and at most during the stall (target: under 20 MB more); then
//    it reads on and every byte is checked again.
// 4. Start: runconfig_start of /bin/true to its echoed command line, beside posix_spawn and wait of
//    /bin/true (target: under 20 ms).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_client.h"
#include "measure.h"
#include "numbered_flood.h"
#include "platform/process.h"
#include "scratch.h"
#include "serve_thread.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLine = bench::kFloodLine;

int run_writer(const char* input) {
    std::ifstream in(input, std::ios::binary);
    std::vector<char> block(64 * 1024);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        const auto n = static_cast<std::size_t>(in.gcount());
        for (std::size_t done = 0; done < n;) {
            const ssize_t w = ::write(1, block.data() + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return 1;
            done += static_cast<std::size_t>(w);
        }
    }
    return 0;
}

using Checker = bench::FloodChecker;
using bench::resident_bytes;

// Window main's event stream: the run's {kind, text} messages on channel `channel` unescaped into
// the checker, the echoed line noted, runconfig_exited seen.
class StreamClient {
public:
    StreamClient(std::uint16_t port, const std::string& token) : frames_(port, token) {}

    void wait_ready() { frames_.wait_ready(); }
    void follow(std::uint64_t channel, Checker* checker) {
        prefix_ = "event: channel\ndata: {\"id\":" + std::to_string(channel) + ",";
        checker_ = checker;
        echoed_ = exited_ = false;
    }
    void until_echo() {
        while (!echoed_) read_some();
    }
    // Until `bytes` have arrived and the exit came, or a bad byte; false then.
    bool until(std::uint64_t bytes) {
        while ((checker_->arrived() < bytes || !exited_) && ok_) read_some();
        return ok_;
    }
    bool ok() const { return ok_; }
    void read_some() {
        frames_.read([this](std::string_view frame) {
            if (frame.starts_with("event: event") &&
                frame.find("\"runconfig_exited\"") != std::string_view::npos)
                exited_ = true;
            if (!prefix_.empty() && frame.starts_with(prefix_)) message(frame);
        });
    }

private:
    void message(std::string_view frame) {
        if (frame.find("\"kind\":\"system\"") != std::string_view::npos) {
            echoed_ = true;
            return;
        }
        const auto start = frame.find("\"text\":\"");
        if (start == std::string_view::npos || checker_ == nullptr) return;
        text_.clear();
        bench::append_unescaped(frame, start + 8, text_);
        ok_ = ok_ && checker_->take(text_);
    }

    bench::EventFrames frames_;
    std::string text_, prefix_;
    bool exited_ = false, echoed_ = false, ok_ = true;
    Checker* checker_ = nullptr;
};

std::string start_body(std::uint64_t channel, const fs::path& root, const std::string& command,
                       const std::string& args, bool pty) {
    return R"({"cmd":"runconfig_start","label":"main","args":{"threadId":"t1","config":{"id":"user:flood","name":"flood","kind":"shell","command":")" +
           command + R"(","args":[)" + args +
           R"(],"cwd":null,"env":{},"detected":false,"isTest":false,"allowParallel":false,"root":")" +
           root.string() + R"(","emulateTerminal":)" + (pty ? "true" : "false") +
           R"(},"onOutput":{"__channel":)" + std::to_string(channel) + "}}}";
}

void started_or_exit(const std::string& answer) {
    if (answer.find("\"running\"") == std::string::npos) {
        std::fprintf(stderr, "runconfig_start failed: %s\n", answer.c_str());
        std::exit(1);
    }
}

double mb_per_s(std::uint64_t bytes, double seconds) { return static_cast<double>(bytes) / 1e6 / seconds; }

// The writer under script -q; seconds from start to the last byte, and whether all came intact.
std::pair<double, bool> through_script(const fs::path& self, const fs::path& input, std::uint64_t expected) {
    const auto start = Clock::now();
    auto process = platform::spawn_process(
        {.argv = {"script", "-q", "-c", "'" + self.string() + "' --writer '" + input.string() + "'",
                  "/dev/null"},
         .in = platform::Stdio::null,
         .out = platform::Stdio::pipe,
         .err = platform::Stdio::null});
    if (!process) {
        std::fprintf(stderr, "script did not start\n");
        std::exit(1);
    }
    Checker checker(true);
    std::vector<char> buffer(256 * 1024);
    bool ok = true;
    for (ssize_t n; (n = ::read(process->stdout_pipe().get(), buffer.data(), buffer.size())) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        ok = ok && checker.take(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    (void)process->wait();
    return {std::chrono::duration<double>(Clock::now() - start).count(), ok && checker.arrived() == expected};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--writer") return run_writer(argv[2]);
    const fs::path self = fs::canonical("/proc/self/exe");
    const auto [megabytes, stall_seconds, tarnwick] = bench::flood_options(argc, argv, self);
    bench::Scratch scratch;
    const fs::path input = scratch.path() / "input.txt", root = scratch.path() / "root";
    fs::create_directories(root);
    const std::uint64_t lines = megabytes * 1'000'000 / kLine;
    bench::write_numbered_lines(input, lines);
    const std::uint64_t written = lines * kLine;
    const std::string args = R"("--writer",")" + input.string() + R"(")";

    const auto [script_seconds, script_intact] = through_script(self, input, written + lines);
    bench::Serve serve = bench::start_serve(tarnwick, scratch.path() / "home", root);
    StreamClient client(serve.port, serve.token);
    client.wait_ready();
    std::uint64_t channel = 1;

    // 1 and 2: a pseudo terminal, then pipes.
    double rate[2] = {};
    bool intact[2] = {};
    for (const bool pty : {true, false}) {
        Checker checker(pty);
        client.follow(channel, &checker);
        const auto start = Clock::now();
        const std::string answer =
            bench::invoke(serve.port, serve.token, start_body(channel++, root, self.string(), args, pty));
        started_or_exit(answer);
        const std::uint64_t expected = written + (pty ? lines : 0);
        intact[pty] = client.until(expected) && checker.arrived() == expected;
        rate[pty] = mb_per_s(written, std::chrono::duration<double>(Clock::now() - start).count());
    }

    // 3: the stall, in the middle of a piped flood.
    std::size_t before = 0, peak = 0;
    bool stall_intact = false;
    {
        Checker checker(false);
        client.follow(channel, &checker);
        before = resident_bytes(serve.process.pid());
        started_or_exit(
            bench::invoke(serve.port, serve.token, start_body(channel++, root, self.string(), args, false)));
        while (checker.arrived() < written / 4 && client.ok()) client.read_some();
        peak = bench::peak_resident_over(serve.process.pid(), stall_seconds);
        stall_intact = client.until(written) && checker.arrived() == written;
    }

    // 4: the start, to the echoed line, beside a plain spawn of the same program.
    std::vector<double> ours, plain;
    for (int i = 0; i < 20; ++i) {
        Checker checker(false);
        client.follow(channel, &checker);
        const auto start = Clock::now();
        started_or_exit(
            bench::invoke(serve.port, serve.token, start_body(channel++, root, "/bin/true", "", false)));
        client.until_echo();
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        client.until(0);
        const auto spawned = Clock::now();
        pid_t pid = 0;
        char* true_argv[] = {const_cast<char*>("/bin/true"), nullptr};
        if (::posix_spawn(&pid, "/bin/true", nullptr, nullptr, true_argv, environ) == 0 && pid > 1)
            ::waitpid(pid, nullptr, 0);
        plain.push_back(std::chrono::duration<double, std::milli>(Clock::now() - spawned).count());
    }
    serve.process.kill_group();
    (void)serve.process.wait();

    std::printf(
        "%zu MB on a pseudo terminal to the event stream: tarnwick %.1f MB/s, script -q %.1f MB/s, "
        "ratio %.2f (target 0.90)%s\n",
        megabytes, rate[1], mb_per_s(written, script_seconds), rate[1] / mb_per_s(written, script_seconds),
        intact[1] && script_intact ? "" : " BYTES LOST OR CHANGED");
    std::printf("%zu MB on pipes: %.1f MB/s (target 50)%s\n", megabytes, rate[0],
                intact[0] ? "" : " BYTES LOST OR CHANGED");
    bench::report_stall(stall_seconds, before, peak, stall_intact);
    const double ours_ms = bench::median_ms(ours), plain_ms = bench::median_ms(plain);
    std::printf(
        "start to the echoed line: %.2f ms (target under 20), posix_spawn of /bin/true %.2f ms, ratio %.1f\n",
        ours_ms, plain_ms, ours_ms / plain_ms);
    return intact[0] && intact[1] && stall_intact ? 0 : 1;
}
