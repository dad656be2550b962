// Eight threads record 1,000,000 diagnostics entries in total through the real producer into a
// temporary QUORREL_HOME. Reports how many records per second the producers offer, how long one
// offer takes (p50, p99, p99.9, max: producers never wait on the writer, a full queue refuses at
// once), how many were refused, and how fast the writer thread puts the accepted ones on disk.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/log_record.h"
#include "diagnostics/log_file.h"
#include "diagnostics/writer.h"

namespace fs = std::filesystem;
using namespace tarnwick;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr int kThreads = 8;
constexpr int kRecords = 1'000'000;
constexpr int kEach = kRecords / kThreads;

// Follows the day file as the writer appends to it, counting bench lines and reported drops.
struct Tail {
    fs::path file;
    std::uint64_t offset = 0;
    std::uint64_t bench_lines = 0;
    std::uint64_t reported_dropped = 0;
    std::string partial;

    void poll() {
        std::ifstream in(file, std::ios::binary);
        if (!in) return;
        in.seekg(static_cast<std::streamoff>(offset));
        std::string chunk((std::istreambuf_iterator<char>(in)), {});
        offset += chunk.size();
        partial += chunk;
        std::size_t start = 0;
        for (std::size_t lf; (lf = partial.find('\n', start)) != std::string::npos; start = lf + 1) {
            std::string_view line(partial.data() + start, lf - start);
            if (line.find(R"("kind":"bench")") != std::string_view::npos) {
                ++bench_lines;
            } else if (line.find(R"("kind":"dropped")") != std::string_view::npos) {
                reported_dropped += nlohmann::json::parse(line)["records"].get<std::uint64_t>();
            }
        }
        partial.erase(0, start);
    }
};

double percentile(const std::vector<std::uint32_t>& sorted, double p) {
    return sorted[std::min(sorted.size() - 1,
                           static_cast<std::size_t>(p * static_cast<double>(sorted.size())))];
}

// The writer alone, fed on this thread: what the "tarnwick-log" thread can put on disk per second
// with one write call per line.
double writer_alone_lines_per_second(const fs::path& folder) {
    constexpr int kLines = 200'000;
    std::vector<app::LogLine> lines;
    lines.reserve(kLines);
    for (int i = 0; i < kLines; ++i) {
        auto now = diagnostics::local_now();
        lines.push_back(
            {diagnostics::diagnostic_line(now, "bench", std::nullopt, {{"w", 0}, {"i", i}}), now.date, true});
    }
    diagnostics::DiagnosticsWriter writer(folder, app::boot_fields());
    auto began = clock_type::now();
    for (auto& line : lines) writer.handle(std::move(line));
    return kLines / std::chrono::duration<double>(clock_type::now() - began).count();
}

}  // namespace

int main() {
    std::string pattern = (fs::temp_directory_path() / "tarnwick-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    fs::path home = pattern;
    ::setenv("QUORREL_HOME", home.c_str(), 1);
    ::unsetenv("TARNWICK_LOG");

    diagnostics::install_log_writer();  // as the program does (app/run.cpp)
    app::open_diagnostics_log();        // starts the writer and opens today's file
    if (app::diagnostics_sender() == nullptr) {
        std::fprintf(stderr, "no diagnostics log could be set up\n");
        return 1;
    }
    Tail tail{home / "ui-state" / "logs" / diagnostics::log_file_name(diagnostics::local_today())};

    std::vector<std::vector<std::uint32_t>> latencies(kThreads);
    std::barrier start(kThreads + 1);
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            auto& mine = latencies[t];
            mine.reserve(kEach);
            start.arrive_and_wait();
            for (int i = 0; i < kEach; ++i) {
                auto before = clock_type::now();
                // Forced, so the day file's size cap cannot hide any accepted line from the count.
                diagnostics::record_diagnostic(true, "bench", std::nullopt, {{"w", t}, {"i", i}});
                auto took = clock_type::now() - before;
                mine.push_back(static_cast<std::uint32_t>(
                    std::min<std::int64_t>(std::chrono::nanoseconds(took).count(), UINT32_MAX)));
            }
        });
    }
    start.arrive_and_wait();
    auto began = clock_type::now();
    for (auto& p : producers) p.join();
    auto produced = clock_type::now();

    // Every record is either on disk, reported in a "dropped" record, or still in the counter.
    auto deadline = clock_type::now() + std::chrono::minutes(5);
    for (;;) {
        tail.poll();
        if (tail.bench_lines + tail.reported_dropped + diagnostics::dropped_record_count() >= kRecords) break;
        if (clock_type::now() > deadline) {
            std::fprintf(stderr, "the writer did not drain within five minutes\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    auto drained = clock_type::now();
    const std::uint64_t written = tail.bench_lines;
    const std::uint64_t refused = kRecords - written;
    if (written == 0) {
        std::fprintf(stderr, "no record reached the day file: nothing was measured\n");
        return 1;
    }

    std::vector<std::uint32_t> all;
    all.reserve(kRecords);
    for (auto& v : latencies) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());

    auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
    const double produce_s = seconds(produced - began);
    const double drain_s = seconds(drained - began);
    std::printf("diagnostics log: %d threads, %d records through record_diagnostic\n", kThreads, kRecords);
    std::printf("  producers:  %.3f s, %.0f records/s offered\n", produce_s, kRecords / produce_s);
    std::printf("  offer time: p50 %.0f ns, p99 %.0f ns, p99.9 %.0f ns, max %u ns\n", percentile(all, 0.50),
                percentile(all, 0.99), percentile(all, 0.999), all.back());
    std::printf("  accepted and written: %llu (%.1f%%), refused while the queue was full: %llu\n",
                static_cast<unsigned long long>(written), 100.0 * static_cast<double>(written) / kRecords,
                static_cast<unsigned long long>(refused));
    std::printf("  writer: all accepted lines on disk after %.3f s, %.0f lines/s\n", drain_s,
                static_cast<double>(written) / drain_s);

    std::printf("  writer alone (one thread, no producers): %.0f lines/s\n",
                writer_alone_lines_per_second(home / "writer-alone"));

    std::error_code ec;
    fs::remove_all(home, ec);
    return 0;
}
