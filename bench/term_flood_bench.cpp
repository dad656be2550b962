// A flood through a terminal to a page, end to end: a real `tarnwick --serve`, a terminal started by
// term_spawn, and an event-stream client on loopback that reads the channel as a page does. Beside it
// the same writer under `script -q` into a pipe, the plain pseudo terminal a user would compare with.
//
//   term_flood_bench [--mb N] [--stall S] [--tarnwick PATH]
//
// 1. Throughput: N MB (200) of numbered lines written by a writer (this program with --writer) in
//    the terminal and under script; MB/s of each and their ratio. Every byte that arrives is checked
//    against what was written, in order.
// 2. Delay: each 16 KiB write is stamped by the writer; the time until its last byte arrived, p50 and
//    p99, for both, while the client keeps up.
// 3. A stalled client: the client stops reading for S seconds (10) in the middle of the flood; the
//    server's resident memory before and at most during the stall; then it reads on and every byte
//    is checked again.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

constexpr std::size_t kLine = bench::kFloodLine;
constexpr std::size_t kWriteBlock = 16 * 1024;

std::int64_t now_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

using Checker = bench::FloodChecker;

// The writer: the input file to standard output in blocks, each stamped (offset of its end, time
// before the write) into the stamps file at the end.
int run_writer(const char* input, const char* stamps_path) {
    std::ifstream in(input, std::ios::binary);
    std::vector<std::pair<std::uint64_t, std::int64_t>> stamps;
    std::vector<char> block(kWriteBlock);
    std::uint64_t offset = 0;
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        const auto n = static_cast<std::size_t>(in.gcount());
        stamps.emplace_back(offset + n, now_ns());
        for (std::size_t done = 0; done < n;) {
            const ssize_t w = ::write(1, block.data() + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return 1;
            done += static_cast<std::size_t>(w);
        }
        offset += n;
    }
    // Whole or not at all: the reader may look as soon as the last byte has arrived.
    const std::string part = std::string(stamps_path) + ".part";
    {
        std::ofstream out(part, std::ios::binary);
        for (const auto& [end, at] : stamps) out << end << ' ' << at << '\n';
        if (!out.flush()) return 1;
    }
    return std::rename(part.c_str(), stamps_path) == 0 ? 0 : 1;
}

// The writer's stamps, once it has put them down (it may still be running when its output has all
// arrived); none within a minute ends the benchmark, which then has no delay to show.
std::vector<std::pair<std::uint64_t, std::int64_t>> read_stamps(const fs::path& path) {
    for (int tenth = 0; tenth < 600 && !fs::exists(path); ++tenth)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<std::pair<std::uint64_t, std::int64_t>> stamps;
    std::ifstream in(path);
    std::uint64_t end;
    std::int64_t at;
    while (in >> end >> at) stamps.emplace_back(end, at);
    if (stamps.empty()) {
        std::fprintf(stderr, "the writer left no stamps in %s: no delay was measured\n", path.c_str());
        std::exit(1);
    }
    return stamps;
}

// Arrival times of delivered offsets, and the delays of the writer's blocks from them.
struct Arrivals {
    std::vector<std::pair<std::uint64_t, std::int64_t>> points;  // (bytes arrived, time)
    void add(std::uint64_t arrived) { points.emplace_back(arrived, now_ns()); }

    // Milliseconds from each write to the arrival of its last byte (written offsets become
    // delivered ones: each line feed arrives as two bytes).
    std::vector<double> delays(const std::vector<std::pair<std::uint64_t, std::int64_t>>& stamps) const {
        std::vector<double> out;
        std::size_t p = 0;
        for (const auto& [end, written_at] : stamps) {
            const std::uint64_t delivered = end + end / kLine;
            while (p < points.size() && points[p].first < delivered) ++p;
            if (p == points.size()) break;
            out.push_back(static_cast<double>(points[p].second - written_at) / 1e6);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

double quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
}

using bench::resident_bytes;

// The page's side of the event stream of window `main`: de-chunks the response, cuts the
// server-sent events and unescapes channel 1's messages into the checker as they come.
class StreamClient {
public:
    StreamClient(std::uint16_t port, const std::string& token)
        : sock_(bench::open_event_stream(port, token)) {}
    ~StreamClient() { ::close(sock_); }

    // Reads until the ready mark.
    void wait_ready() {
        while (!ready_) read_some();
    }
    // Reads until `bytes` of channel text have arrived or term_exited came for `terminal`; false on
    // a bad byte.
    bool read_until(std::uint64_t bytes, Checker& checker, Arrivals* arrivals, const std::string& terminal) {
        exit_mark_ = "\"terminal\":" + terminal + ",";
        checker_ = &checker;
        arrivals_ = arrivals;
        while (checker.arrived() < bytes && !exited_ && ok_) read_some();
        return ok_;
    }
    bool exited() const { return exited_; }

private:
    void read_some() {
        bench::read_event_stream(sock_, raw_, headers_done_, body_);
        frames();
    }

    void frames() {
        std::size_t at = 0;
        for (std::size_t end; (end = body_.find("\n\n", at)) != std::string::npos; at = end + 2) {
            const std::string_view frame(body_.data() + at, end - at);
            if (frame.starts_with("event: ready")) ready_ = true;
            if (frame.starts_with("event: event") &&
                frame.find("\"term_exited\"") != std::string_view::npos &&
                frame.find(exit_mark_) != std::string_view::npos)
                exited_ = true;
            if (frame.starts_with("event: channel\ndata: {\"id\":1,")) message(frame);
        }
        body_.erase(0, at);
    }

    void message(std::string_view frame) {
        const auto start = frame.find("\"message\":\"");
        if (start == std::string_view::npos || checker_ == nullptr) return;
        text_.clear();
        bench::append_unescaped(frame, start + 11, text_);
        ok_ = ok_ && checker_->take(text_);
        if (arrivals_ != nullptr) arrivals_->add(checker_->arrived());
    }

    int sock_;
    std::string raw_, body_, text_, exit_mark_ = "-";
    bool headers_done_ = false, ready_ = false, exited_ = false, ok_ = true;
    Checker* checker_ = nullptr;
    Arrivals* arrivals_ = nullptr;
};

struct Options {
    std::size_t megabytes = 200;
    int stall_seconds = 10;
    fs::path tarnwick;
};

struct Serve {
    platform::Process process;
    std::uint16_t port = 0;
    std::string token;
};

Serve start_serve(const Options& options, const fs::path& home) {
    auto process = platform::spawn_process(
        {.argv = {options.tarnwick.string(), "--serve", "--port", "0"},
         .env = {.set = {{"HOME", home.string()}, {"QUORREL_HOME", (home / ".quorrel").string()}}},
         .out = platform::Stdio::pipe,
         .err = platform::Stdio::null});
    if (!process) {
        std::fprintf(stderr, "%s did not start: %s\n", options.tarnwick.c_str(),
                     process.error().message().c_str());
        std::exit(1);
    }
    auto address = bench::read_serve_line(process->stdout_pipe().get());
    return Serve{std::move(*process), address.port, std::move(address.token)};
}

// The id in term_spawn's answer {"id":N,...}.
std::string terminal_id(const std::string& answer) {
    const auto at = answer.find("\"id\":");
    return answer.substr(at + 5, answer.find_first_not_of("0123456789", at + 5) - at - 5);
}

std::string spawn_body(const fs::path& self, const fs::path& input, const fs::path& stamps) {
    return R"({"cmd":"term_spawn","label":"main","args":{"options":{"cwd":"","shell":")" + self.string() +
           R"(","args":["--writer",")" + input.string() + R"(",")" + stamps.string() +
           R"("],"env":{},"cols":0,"rows":0},"onOutput":{"__channel":1}}})";
}

struct Run {
    double seconds = 0;
    bool intact = false;
    std::vector<double> delays;
};

// The writer under script -q, its output read from a pipe.
Run run_script(const fs::path& self, const fs::path& input, const fs::path& stamps, std::uint64_t expected) {
    const std::string command =
        "'" + self.string() + "' --writer '" + input.string() + "' '" + stamps.string() + "'";
    const auto start = now_ns();
    auto process = platform::spawn_process({.argv = {"script", "-q", "-c", command, "/dev/null"},
                                            .in = platform::Stdio::null,
                                            .out = platform::Stdio::pipe,
                                            .err = platform::Stdio::null});
    if (!process) {
        std::fprintf(stderr, "script did not start\n");
        std::exit(1);
    }
    Checker checker;
    Arrivals arrivals;
    std::vector<char> buffer(256 * 1024);
    bool ok = true;
    while (true) {
        const ssize_t n = ::read(process->stdout_pipe().get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        ok = ok && checker.take(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        arrivals.add(checker.arrived());
    }
    ignore_failure(process->wait(), "the flood is judged by what arrived, not by its status");
    Run run;
    run.seconds = static_cast<double>(now_ns() - start) / 1e9;
    run.intact = ok && checker.arrived() == expected;
    run.delays = arrivals.delays(read_stamps(stamps));
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--writer") return run_writer(argv[2], argv[3]);
    const fs::path self = fs::canonical("/proc/self/exe");
    Options options;
    options.tarnwick = self.parent_path().parent_path() / "programs" / "tarnwick";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        if (flag == "--mb")
            options.megabytes = std::stoull(argv[i + 1]);
        else if (flag == "--stall")
            options.stall_seconds = std::stoi(argv[i + 1]);
        else if (flag == "--tarnwick")
            options.tarnwick = argv[i + 1];
    }

    // A private scratch folder: the input, the stamps, the server's home.
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    if (base == nullptr || *base == '\0') base = std::getenv("HOME");
    std::string pattern = std::string(base != nullptr ? base : ".") + "/tarnwick-flood-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path folder = pattern;
    const fs::path input = folder / "input.txt";
    const fs::path script_stamps = folder / "stamps-script.txt";
    const fs::path stamps = folder / "stamps-tarnwick.txt";
    const fs::path stall_stamps = folder / "stamps-stall.txt";
    fs::create_directories(folder / "home");
    const std::uint64_t lines = options.megabytes * 1'000'000 / kLine;
    bench::write_numbered_lines(input, lines);
    const std::uint64_t written = lines * kLine;
    const std::uint64_t expected = written + lines;  // CR LF for each line feed
    std::printf("input: %.0f MB in %llu lines; load average at start: ", static_cast<double>(written) / 1e6,
                static_cast<unsigned long long>(lines));
    std::ifstream loadavg("/proc/loadavg");
    std::string load;
    std::getline(loadavg, load);
    std::printf("%s\n", load.c_str());
    std::fflush(stdout);

    const Run reference = run_script(self, input, script_stamps, expected);

    Serve serve = start_serve(options, folder / "home");
    const std::size_t rest_memory = resident_bytes(serve.process.pid());
    Run ours;
    {
        StreamClient client(serve.port, serve.token);
        client.wait_ready();
        Checker checker;
        Arrivals arrivals;
        const auto start = now_ns();
        const std::string answer = bench::invoke(serve.port, serve.token, spawn_body(self, input, stamps));
        if (answer.find("\"id\"") == std::string::npos) {
            std::fprintf(stderr, "term_spawn failed: %s\n", answer.c_str());
            return 1;
        }
        const bool ok = client.read_until(expected, checker, &arrivals, terminal_id(answer));
        ours.seconds = static_cast<double>(now_ns() - start) / 1e9;
        ours.intact = ok && checker.arrived() == expected;
        ours.delays = arrivals.delays(read_stamps(stamps));
    }

    // The stall: the client reads a quarter, stops for a while, then reads the rest.
    std::size_t before_stall = 0, peak_stall = 0;
    bool stall_intact = false;
    {
        StreamClient client(serve.port, serve.token);
        client.wait_ready();
        Checker checker;
        const std::string answer =
            bench::invoke(serve.port, serve.token, spawn_body(self, input, stall_stamps));
        if (answer.find("\"id\"") == std::string::npos) {
            std::fprintf(stderr, "term_spawn failed: %s\n", answer.c_str());
            return 1;
        }
        bool ok = client.read_until(expected / 4, checker, nullptr, terminal_id(answer));
        before_stall = resident_bytes(serve.process.pid());
        peak_stall = before_stall;
        for (int tenth = 0; tenth < options.stall_seconds * 10; ++tenth) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            peak_stall = std::max(peak_stall, resident_bytes(serve.process.pid()));
        }
        ok = ok && client.read_until(expected, checker, nullptr, terminal_id(answer));
        stall_intact = ok && checker.arrived() == expected;
    }
    serve.process.kill_group();
    ignore_failure(serve.process.wait(), "the program was killed; waiting reaps it");
    std::error_code ec;
    fs::remove_all(folder, ec);

    // Every write has its delay, or the figures below would stand on part of the flood.
    const std::size_t blocks = (written + kWriteBlock - 1) / kWriteBlock;
    for (const auto& [name, run] :
         {std::pair<const char*, const Run*>{"script -q", &reference}, {"tarnwick", &ours}})
        if (run->intact && run->delays.size() != blocks) {
            std::fprintf(stderr, "%s: delays of %zu of %zu writes: the delay was not measured\n", name,
                         run->delays.size(), blocks);
            return 1;
        }
    const double mb = static_cast<double>(written) / 1e6;
    const double ref_rate = mb / reference.seconds;
    const double our_rate = mb / ours.seconds;
    std::printf("throughput: script -q %.1f MB/s, tarnwick %.1f MB/s, ratio %.2f (target >= 0.9)\n", ref_rate,
                our_rate, our_rate / ref_rate);
    std::printf(
        "delay p50: script -q %.2f ms, tarnwick %.2f ms; p99: script -q %.2f ms, tarnwick %.2f ms "
        "(target p99 < 50 ms); max tarnwick %.1f ms\n",
        quantile(reference.delays, 0.5), quantile(ours.delays, 0.5), quantile(reference.delays, 0.99),
        quantile(ours.delays, 0.99), ours.delays.empty() ? 0.0 : ours.delays.back());
    std::printf(
        "server memory: at rest %.1f MB, before the stall %.1f MB, at most during a %d s stall %.1f MB, "
        "growth %.1f MB (target < 20 MB)\n",
        static_cast<double>(rest_memory) / 1e6, static_cast<double>(before_stall) / 1e6,
        options.stall_seconds, static_cast<double>(peak_stall) / 1e6,
        static_cast<double>(peak_stall - before_stall) / 1e6);
    std::printf("content: script -q %s, tarnwick %s, after the stall %s\n",
                reference.intact ? "intact" : "BROKEN", ours.intact ? "intact" : "BROKEN",
                stall_intact ? "intact" : "BROKEN");
    return reference.intact && ours.intact && stall_intact ? 0 : 1;
}
