// 200 MB from an engine run through its pseudo terminal to a page: a real `tarnwick --serve`, a run
// started by run_start whose engine is this program (declared in the preferences), and a client of
// window main's event stream on loopback that takes every run_output as a page does, until run_exit.
// Beside it the same writer under `script -q` into a pipe, the plain pseudo terminal a user would
// compare with; MB/s of each and their ratio (targets: at least 0.9 of script, 50 MB/s).
//
//   run_flood_bench [--mb N] [--tarnwick PATH]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "loopback_client.h"
#include "measure.h"
#include "platform/process.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLine = 80;  // bytes per line, the line feed included

// The engine's part: `bytes` of lines on standard output, in 64 KiB writes.
int write_lines(std::size_t bytes) {
    std::string block;
    for (std::size_t k = 0; block.size() + kLine <= 64 * 1024; ++k) {
        std::string line(kLine - 1, static_cast<char>('a' + k % 26));
        block += line + '\n';
    }
    for (std::size_t done = 0; done < bytes;) {
        // A short write goes on where it stopped, so every line stays whole.
        const std::size_t at = done % block.size();
        const std::size_t n = std::min(block.size() - at, bytes - done);
        const ssize_t w = ::write(1, block.data() + at, n);
        if (w <= 0) return 1;
        done += static_cast<std::size_t>(w);
    }
    return 0;
}

std::size_t bytes_option(const char* text) {
    return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
}

// Window main's event stream: de-chunked, cut into frames, the run's output counted as text.
class EventStream {
public:
    EventStream(std::uint16_t port, const std::string& token)
        : sock_(bench::open_event_stream(port, token)) {}
    ~EventStream() { ::close(sock_); }
    void wait_ready() {
        while (!ready_) read_some();
    }
    // Until run_exit; the bytes of output that came.
    std::uint64_t until_exit() {
        while (!exited_) read_some();
        return arrived_;
    }

private:
    void read_some() {
        bench::read_event_stream(sock_, raw_, headers_done_, body_);
        std::size_t from = 0;
        for (std::size_t end; (end = body_.find("\n\n", from)) != std::string::npos; from = end + 2) {
            const std::string_view frame(body_.data() + from, end - from);
            if (frame.starts_with("event: ready")) ready_ = true;
            if (frame.find("\"run_exit\"") != std::string_view::npos) exited_ = true;
            if (frame.find("\"run_output\"") != std::string_view::npos) {
                if (arrived_ == 0) first_ = Clock::now();
                count(frame);
            }
        }
        body_.erase(0, from);
    }
    // The unescaped length of the payload's data.
    void count(std::string_view frame) {
        auto at = frame.find("\\\"data\\\":\\\"");
        std::size_t skip = 11;
        if (at == std::string_view::npos) {
            at = frame.find("\"data\":\"");
            skip = 8;
        }
        if (at == std::string_view::npos) return;
        for (std::size_t i = at + skip; i < frame.size(); ++i) {
            if (frame[i] == '"' || (frame[i] == '\\' && i + 1 < frame.size() && frame[i + 1] == '"')) break;
            if (frame[i] == '\\') {
                // \\r in a payload carried as text is four characters; in a bare payload two.
                i += (frame[i + 1] == '\\') ? 2 : 1;
                if (frame[i] == 'u') i += 4;
            }
            ++arrived_;
        }
    }

public:
    Clock::time_point first_output() const { return first_; }

private:
    Clock::time_point first_;
    int sock_;
    std::string raw_, body_;
    bool headers_done_ = false, ready_ = false, exited_ = false;
    std::uint64_t arrived_ = 0;
};

void git(const fs::path& folder, std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-c", "user.name=Bench", "-c", "user.email=bench@example.invalid", "-C",
                               folder.string()});
    auto run = platform::run_and_capture({.argv = args});
    if (!run || !run->status.success()) {
        std::fprintf(stderr, "git %s failed\n", args[6].c_str());
        std::exit(1);
    }
}

void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

double through_tarnwick(const fs::path& tarnwick, const fs::path& self, const fs::path& home,
                        std::size_t bytes) {
    const fs::path work = home / "src", repo = work / "app", worktree = work / "wt";
    fs::create_directories(repo);
    git(repo, {"init", "-q", "-b", "main"});
    git(repo, {"commit", "-q", "--allow-empty", "-m", "first"});
    git(work, {"init", "-q", "--bare", (work / "origin.git").string()});
    git(repo, {"remote", "add", "origin", (work / "origin.git").string()});
    git(repo, {"worktree", "add", "-q", "-b", "flood", worktree.string()});
    const fs::path quorrel = home / ".quorrel";
    write_text(
        quorrel / "threads" / "t1.json",
        R"({"id": "t1", "name": "flood", "agentProfileId": "claude", "createdAt": "2026-01-01T00:00:00Z",
                   "roots": [{"repo": ")" +
            repo.string() + R"(", "worktree": ")" + worktree.string() + R"(", "role": "governed"}]})");
    write_text(quorrel / "ui-state" / "preferences.json", R"({"drovikarExe": ")" + self.string() + R"("})");
    auto process = platform::spawn_process({.argv = {tarnwick.string(), "--serve", "--port", "0"},
                                            .env = {.set = {{"HOME", home.string()},
                                                            {"QUORREL_HOME", quorrel.string()},
                                                            {"RUN_FLOOD_BYTES", std::to_string(bytes)}}},
                                            .out = platform::Stdio::pipe,
                                            .err = platform::Stdio::null});
    if (!process) {
        std::fprintf(stderr, "%s did not start\n", tarnwick.c_str());
        std::exit(1);
    }
    const auto [port, token] = bench::read_serve_line(process->stdout_pipe().get());
    EventStream stream(port, token);
    stream.wait_ready();
    const auto start = Clock::now();
    const auto answer =
        bench::invoke(port, token,
                      R"({"cmd": "run_start", "label": "main", "args": {"threadId": "t1", "kind": "drovik",
                                   "root": "", "profile": "bench"}})");
    if (answer.find("\"ordinal\"") == std::string::npos) {
        std::fprintf(stderr, "run_start failed: %s\n", answer.c_str());
        std::exit(1);
    }
    const auto arrived = stream.until_exit();
    // From the first byte on: the run's start (git, the engine's setup) is not the output path.
    const double seconds = std::chrono::duration<double>(Clock::now() - stream.first_output()).count();
    std::printf("run_start to the first output: %.0f ms\n",
                std::chrono::duration<double, std::milli>(stream.first_output() - start).count());
    process->kill_group();
    (void)process->wait();
    // Each line feed arrives as CR LF.
    if (arrived < bytes + bytes / kLine)
        std::fprintf(stderr, "tarnwick delivered only %llu bytes\n",
                     static_cast<unsigned long long>(arrived));
    return static_cast<double>(bytes) / 1e6 / seconds;
}

double through_script(const fs::path& self, std::size_t bytes) {
    auto process = platform::spawn_process(
        {.argv = {"script", "-q", "-c", self.string() + " --writer " + std::to_string(bytes), "/dev/null"},
         .in = platform::Stdio::null,
         .out = platform::Stdio::pipe,
         .err = platform::Stdio::null});
    if (!process) {
        std::fprintf(stderr, "script did not start\n");
        std::exit(1);
    }
    std::vector<char> buffer(256 * 1024);
    std::uint64_t arrived = 0;
    Clock::time_point start;
    for (ssize_t n; (n = ::read(process->stdout_pipe().get(), buffer.data(), buffer.size())) > 0;) {
        if (arrived == 0) start = Clock::now();
        arrived += static_cast<std::uint64_t>(n);
    }
    (void)process->wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (arrived < bytes + bytes / kLine)
        std::fprintf(stderr, "script delivered only %llu bytes\n", static_cast<unsigned long long>(arrived));
    return static_cast<double>(bytes) / 1e6 / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    // As the engine of the run: `duo <task> --json ...`.
    if (argc > 1 && std::strcmp(argv[1], "duo") == 0) {
        const char* bytes = std::getenv("RUN_FLOOD_BYTES");
        return write_lines(bytes ? bytes_option(bytes) : 0);
    }
    if (argc > 2 && std::strcmp(argv[1], "--writer") == 0) return write_lines(bytes_option(argv[2]));
    std::size_t megabytes = 200;
    fs::path tarnwick = self.parent_path().parent_path() / "programs" / "tarnwick";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mb") == 0) megabytes = bytes_option(argv[i + 1]);
        if (std::strcmp(argv[i], "--tarnwick") == 0) tarnwick = argv[i + 1];
    }
    const std::size_t bytes = megabytes * 1'000'000 / kLine * kLine;
    bench::Scratch scratch;
    const double script = through_script(self, bytes);
    const double ours = through_tarnwick(tarnwick, self, scratch.path(), bytes);
    std::printf(
        "%zu MB through a run's terminal to the event stream: tarnwick %.1f MB/s, script -q %.1f MB/s, "
        "ratio %.2f (targets: 0.90 and 50 MB/s)\n",
        megabytes, ours, script, ours / script);
    return 0;
}
