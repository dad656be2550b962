// Streams a 100 MB file through a pseudo terminal to a consumer, the way a plain terminal's output
// reaches its window, and the same file through a plain pipe, and prints the throughput ratio.
//
//   TerminalCat  start_terminal("cat FILE"): pseudo terminal, reader, bounded buffer, pump, sink
//   (the delay from a write to its arrival on a page is term_flood_bench's, end to end)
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
#include "term/output_pump.h"
#include "term/start.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Clock = std::chrono::steady_clock;

// Decimal megabytes, to match the division by 1e6 in the rates below.
constexpr std::size_t file_bytes = 100 * 1000 * 1000;
constexpr std::size_t read_chunk = 16384;

// A private scratch folder (mkdtemp under $XDG_RUNTIME_DIR, else $HOME) holding the input file.
class BenchFile {
public:
    // An empty XDG_RUNTIME_DIR counts as unset, and the current folder is used when HOME is
    // missing too. mkdtemp writes the final name into the pattern itself, so the folder is taken
    // from it afterwards.
    BenchFile() {
        const char* base = std::getenv("XDG_RUNTIME_DIR");
        if (base == nullptr || *base == '\0') base = std::getenv("HOME");
        std::string pattern = std::string(base != nullptr ? base : ".") + "/tarnwick-pty-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        folder_ = pattern;
        path_ = folder_ / "input.txt";
        std::ofstream out(path_, std::ios::binary);
        // A line is 79 characters and a newline, 80 bytes, so a block of 1000 lines is 80,000
        // bytes and 1250 writes make exactly 100,000,000. The std::min below would cut the last
        // block if file_bytes were not a multiple of the block.
        std::string line(79, 'x');
        line += '\n';
        std::string block;
        for (int i = 0; i < 1000; ++i) block += line;
        for (std::size_t written = 0; written < file_bytes; written += block.size()) {
            out.write(block.data(),
                      static_cast<std::streamsize>(std::min(block.size(), file_bytes - written)));
        }
    }
    // The error_code form keeps a failed removal from throwing out of a destructor.
    ~BenchFile() {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path folder_;
    fs::path path_;
};

// The file is written on the first call and shared by the three benchmarks; its folder is removed
// when the program's statics are destroyed.
BenchFile& input() {
    static BenchFile file;
    return file;
}

// Filled by the benchmarks and read by main after they have run. A value still at 0 means that
// benchmark was skipped or not selected.
struct Results {
    double terminal_mb_s = 0;
    double pty_mb_s = 0;
    double pipe_mb_s = 0;
} results;

// Waits for one event from another thread.
struct Latch {
    std::mutex mutex;
    std::condition_variable cv;
    // Remembers an event that comes before anyone waits, and lets wait ignore spurious wake-ups.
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
    // Creates the file before any clock starts, so writing it is never timed.
    input();
    double total = 0;
    for (auto _ : state) {
        // A new registry for each iteration; it is destroyed after the iteration's time has been
        // set, so its teardown is not counted.
        term::TerminalRegistry registry;
        std::atomic<std::size_t> delivered{0};
        std::atomic<std::size_t> messages{0};
        // Shared with the exit callback, which holds its own copy, so the latch stays valid for as
        // long as the callback does.
        auto exited = std::make_shared<Latch>();
        term::TerminalOptions options;
        // cat stands in the shell's place, so the terminal exits by itself once the file has been
        // written out.
        options.shell = "cat";
        options.args = {input().path().string()};
        auto start = Clock::now();
        auto info =
            term::start_terminal(registry, options, "bench",
                                 {[] { return true; }, [exited](term::TerminalExited) { exited->set(); },
                                  term::OutputTarget{.send = [&](std::string_view message_json) {
                                      delivered += message_json.size() - 2;  // ASCII: the text and quotes
                                      ++messages;
                                      return true;
                                  }}});
        if (!info) {
            // Leaving here keeps the terminal's result at 0, and main then prints no ratios.
            state.SkipWithError("the terminal did not start");
            return;
        }
        // The callbacks do the consuming, so this thread only waits for the exit. The measured
        // time runs from before the start of the terminal to that point.
        exited->wait();
        double elapsed = seconds_since(start);
        state.SetIterationTime(elapsed);
        total += elapsed;
        state.counters["messages"] = static_cast<double>(messages.load());
        state.counters["delivered_MB"] = static_cast<double>(delivered.load()) / 1e6;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(file_bytes * state.iterations()));
    // Worked from the file's size over all iterations, not from the delivered count: three runs of
    // 0.5 s give 300 MB / 1.5 s = 200 MB/s.
    results.terminal_mb_s = static_cast<double>(file_bytes * state.iterations()) / 1e6 / total;
}

void PtyRead(benchmark::State& state) {
    input();
    double total = 0;
    for (auto _ : state) {
        // The clock also covers opening the pseudo terminal and starting cat, just as
        // TerminalCat's covers start_terminal.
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
        std::vector<char> buffer(read_chunk);
        std::size_t seen = 0;
        while (true) {
            auto n = (*pty)->read(buffer.data(), buffer.size());
            // An error ends the loop just as 0 bytes do: on Linux, reading a pseudo terminal whose
            // other side has closed can fail with EIO instead of reporting an end of file.
            if (!n || *n == 0) break;
            seen += *n;
        }
        // Waited for only after the output is drained; cat would block on a full buffer if nobody
        // read, and the wait would then not return.
        ignore_failure((*pty)->child()->wait(), "the run is timed to its end; its status is not looked at");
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
        std::vector<char> buffer(read_chunk);
        std::size_t consumed = 0;
        while (true) {
            ssize_t n = ::read(process->stdout_pipe().get(), buffer.data(), buffer.size());
            // A read interrupted by a signal has not reached the end, so it is tried again; 0 or
            // another error stops the loop.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            // The consumer takes each chunk as a string, as the terminal's sink does.
            std::string chunk(buffer.data(), static_cast<std::size_t>(n));
            consumed += chunk.size();
            // Keeps the compiler from dropping the copy, whose cost is meant to be in the figure.
            benchmark::DoNotOptimize(chunk);
        }
        // As in PtyRead, the pipe must be emptied first, or cat could block on it and never exit.
        ignore_failure(process->wait(), "cat's status is not looked at");
        double elapsed = seconds_since(start);
        state.SetIterationTime(elapsed);
        total += elapsed;
        state.counters["consumed_MB"] = static_cast<double>(consumed) / 1e6;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(file_bytes * state.iterations()));
    results.pipe_mb_s = static_cast<double>(file_bytes * state.iterations()) / 1e6 / total;
}

// Manual time makes the library use the seconds passed to SetIterationTime, so setup and teardown
// outside each measured span are left out. The count is fixed at three passes over the file.
BENCHMARK(TerminalCat)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PtyRead)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PipeCat)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Written out instead of BENCHMARK_MAIN because the summary needs the results of all three
// benchmarks.
int main(int argc, char** argv) {
    // Removes the flags the library knows from argv, so whatever remains is unknown and ends the
    // program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A filter that selects only PipeCat leaves the other two at 0; the check then skips the
    // summary and avoids dividing by zero.
    if (results.terminal_mb_s > 0 && results.pipe_mb_s > 0 && results.pty_mb_s > 0) {
        std::printf("terminal %.0f MB/s, bare pty %.0f MB/s, pipe %.0f MB/s\n", results.terminal_mb_s,
                    results.pty_mb_s, results.pipe_mb_s);
        // With 300 MB/s for the terminal, 400 for the bare pty and 1000 for the pipe, this prints
        // 0.300 and 0.75. The ratios do not affect the exit code.
        std::printf("terminal/pipe ratio %.3f, terminal/bare pty ratio %.2f\n",
                    results.terminal_mb_s / results.pipe_mb_s, results.terminal_mb_s / results.pty_mb_s);
    }
    return 0;
}
