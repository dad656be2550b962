// Streams a 100 MB file through a pseudo terminal to a consumer, the way a plain terminal's output
// reaches its window, and the same file through a plain pipe, and prints the throughput ratio.
//
//   TerminalCat  start_terminal("cat FILE"): pseudo terminal, reader, decoder, batching pump, sink
//   PumpDelay    the same reader loop and pump, with the time from each read to its delivery
//   PtyRead      cat FILE in a pseudo terminal, read in 16 KiB chunks and dropped: the kernel's share
//   PipeCat      cat FILE into a pipe read in 16 KiB chunks
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/process.h"
#include "platform/pty.h"
#include "term/control.h"
#include "term/pump.h"
#include "term/start.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Clock = std::chrono::steady_clock;

constexpr std::size_t file_bytes = 100 * 1000 * 1000;

// A private scratch folder (mkdtemp under $XDG_RUNTIME_DIR, else $HOME) holding the input file.
class BenchFile {
public:
    BenchFile() {
        const char* base = std::getenv("XDG_RUNTIME_DIR");
        if (base == nullptr || *base == '\0') base = std::getenv("HOME");
        std::string pattern = std::string(base != nullptr ? base : ".") + "/tarnwick-pty-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        folder_ = pattern;
        path_ = folder_ / "input.txt";
        std::ofstream out(path_, std::ios::binary);
        std::string line(79, 'x');
        line += '\n';
        std::string block;
        for (int i = 0; i < 1000; ++i) block += line;
        for (std::size_t written = 0; written < file_bytes; written += block.size()) {
            out.write(block.data(),
                      static_cast<std::streamsize>(std::min(block.size(), file_bytes - written)));
        }
    }
    ~BenchFile() {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path folder_;
    fs::path path_;
};

BenchFile& input() {
    static BenchFile file;
    return file;
}

struct Results {
    double terminal_mb_s = 0;
    double pty_mb_s = 0;
    double pipe_mb_s = 0;
} results;

// Waits for one event from another thread.
struct Latch {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    void set() {
        std::lock_guard lock(mutex);
        done = true;
        cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return done; });
    }
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void TerminalCat(benchmark::State& state) {
    input();
    double total = 0;
    for (auto _ : state) {
        term::TerminalRegistry registry;
        std::atomic<std::size_t> delivered{0};
        std::atomic<std::size_t> messages{0};
        auto exited = std::make_shared<Latch>();
        term::TerminalOptions options;
        options.shell = "cat";
        options.args = {input().path().string()};
        auto start = Clock::now();
        auto info =
            term::start_terminal(registry, options, "bench",
                                 {[] { return true; }, [exited](term::TerminalExited) { exited->set(); },
                                  [&](std::string text) {
                                      delivered += text.size();
                                      ++messages;
                                      return true;
                                  }});
        if (!info) {
            state.SkipWithError("the terminal did not start");
            return;
        }
        exited->wait();
        double elapsed = seconds_since(start);
        state.SetIterationTime(elapsed);
        total += elapsed;
        state.counters["messages"] = static_cast<double>(messages.load());
        state.counters["delivered_MB"] = static_cast<double>(delivered.load()) / 1e6;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(file_bytes * state.iterations()));
    results.terminal_mb_s = static_cast<double>(file_bytes * state.iterations()) / 1e6 / total;
}

void PumpDelay(benchmark::State& state) {
    input();
    std::vector<double> all_delays;
    double total = 0;
    for (auto _ : state) {
        auto pair = platform::open_pty({});
        if (!pair) {
            state.SkipWithError("no pseudo terminal");
            return;
        }
        auto pty =
            platform::Pty::spawn(std::move(*pair), {.program = "cat", .args = {input().path().string()}});
        if (!pty) {
            state.SkipWithError("cat did not start");
            return;
        }
        // (time of the read, output bytes read up to its end) and (time of delivery, bytes delivered).
        std::vector<std::pair<Clock::time_point, std::size_t>> reads, deliveries;
        reads.reserve(1 << 16);
        deliveries.reserve(1 << 14);
        auto [sender, receiver] = term::make_feed();
        auto exited = std::make_shared<Latch>();
        auto start = Clock::now();
        std::thread reader([&, feed = term::FeedSender(sender)]() mutable {
            std::vector<char> buffer(term::read_buffer_size);
            std::size_t seen = 0;
            while (true) {
                auto n = (*pty)->read(buffer.data(), buffer.size());
                if (!n || *n == 0) break;
                seen += *n;
                reads.emplace_back(Clock::now(), seen);
                if (!feed.send(term::OutputChunk{std::string(buffer.data(), *n)})) break;
            }
        });
        std::thread waiter([child = (*pty)->child(), feed = term::FeedSender(sender)]() mutable {
            auto status = child->wait();
            feed.send(
                term::ExitNotice{status ? std::optional<std::int32_t>(status->as_code()) : std::nullopt});
        });
        std::size_t delivered = 0;
        std::thread pump([&, receiver = std::move(receiver)]() mutable {
            term::pump_terminal_output(
                std::move(receiver),
                {[&](std::string text) {
                     delivered += text.size();
                     deliveries.emplace_back(Clock::now(), delivered);
                     return true;
                 },
                 [exited](term::TerminalExited) { exited->set(); }, std::make_shared<term::TerminalTable>(),
                 std::make_shared<std::atomic<bool>>(false), 1});
        });
        { auto drop = std::move(sender); }
        exited->wait();
        double elapsed = seconds_since(start);
        (*pty)->close();
        reader.join();
        waiter.join();
        pump.join();
        state.SetIterationTime(elapsed);
        total += elapsed;
        // ASCII passes the decoder unchanged, so byte counts line up between reads and deliveries.
        std::size_t d = 0;
        for (const auto& [read_at, end] : reads) {
            while (d < deliveries.size() && deliveries[d].second < end) ++d;
            if (d == deliveries.size()) break;
            all_delays.push_back(
                std::chrono::duration<double, std::milli>(deliveries[d].first - read_at).count());
        }
        state.counters["reads"] = static_cast<double>(reads.size());
        state.counters["messages"] = static_cast<double>(deliveries.size());
    }
    std::sort(all_delays.begin(), all_delays.end());
    auto at = [&](double q) {
        return all_delays.empty() ? 0.0
                                  : all_delays[static_cast<std::size_t>(q * double(all_delays.size() - 1))];
    };
    state.counters["p50_delay_ms"] = at(0.50);
    state.counters["p99_delay_ms"] = at(0.99);
    state.counters["max_delay_ms"] = all_delays.empty() ? 0.0 : all_delays.back();
    state.SetBytesProcessed(static_cast<std::int64_t>(file_bytes * state.iterations()));
}

void PtyRead(benchmark::State& state) {
    input();
    double total = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto pair = platform::open_pty({});
        if (!pair) {
            state.SkipWithError("no pseudo terminal");
            return;
        }
        auto pty =
            platform::Pty::spawn(std::move(*pair), {.program = "cat", .args = {input().path().string()}});
        if (!pty) {
            state.SkipWithError("cat did not start");
            return;
        }
        std::vector<char> buffer(term::read_buffer_size);
        std::size_t seen = 0;
        while (true) {
            auto n = (*pty)->read(buffer.data(), buffer.size());
            if (!n || *n == 0) break;
            seen += *n;
        }
        (*pty)->child()->wait();
        double elapsed = seconds_since(start);
        state.SetIterationTime(elapsed);
        total += elapsed;
        state.counters["read_MB"] = static_cast<double>(seen) / 1e6;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(file_bytes * state.iterations()));
    results.pty_mb_s = static_cast<double>(file_bytes * state.iterations()) / 1e6 / total;
}

void PipeCat(benchmark::State& state) {
    input();
    double total = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto process = platform::spawn_process({.argv = {"cat", input().path().string()}});
        if (!process) {
            state.SkipWithError("cat did not start");
            return;
        }
        std::vector<char> buffer(term::read_buffer_size);
        std::size_t consumed = 0;
        while (true) {
            ssize_t n = ::read(process->stdout_pipe().get(), buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            // The consumer takes each chunk as a string, as the terminal's sink does.
            std::string chunk(buffer.data(), static_cast<std::size_t>(n));
            consumed += chunk.size();
            benchmark::DoNotOptimize(chunk);
        }
        process->wait();
        double elapsed = seconds_since(start);
        state.SetIterationTime(elapsed);
        total += elapsed;
        state.counters["consumed_MB"] = static_cast<double>(consumed) / 1e6;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(file_bytes * state.iterations()));
    results.pipe_mb_s = static_cast<double>(file_bytes * state.iterations()) / 1e6 / total;
}

BENCHMARK(TerminalCat)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PumpDelay)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PtyRead)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PipeCat)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (results.terminal_mb_s > 0 && results.pipe_mb_s > 0 && results.pty_mb_s > 0) {
        std::printf("terminal %.0f MB/s, bare pty %.0f MB/s, pipe %.0f MB/s\n", results.terminal_mb_s,
                    results.pty_mb_s, results.pipe_mb_s);
        std::printf("terminal/pipe ratio %.3f, terminal/bare pty ratio %.2f\n",
                    results.terminal_mb_s / results.pipe_mb_s, results.terminal_mb_s / results.pty_mb_s);
    }
    return 0;
}
