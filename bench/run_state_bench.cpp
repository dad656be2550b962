// The state view of a run with 60 phases whose stdout.log are sparse 1 GB files ending in a real
// 256 KiB of stream lines, beside the same run with 1 MB logs. Only the tail is read, so the two
// should cost the same: the target is at most 1.2 times the 1 MB run and under 50 ms warm.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "measure.h"
#include "runs/run_state.h"
#include "scratch.h"

namespace {

using namespace tarnwick;
namespace fs = std::filesystem;

constexpr int kRounds = 15;

// Assistant and tool lines as an agent writes them, ending in a result line.
std::string stream_lines(std::size_t bytes) {
    const std::string unit =
        R"({"type":"assistant","message":{"content":[{"type":"text","text":"Reading the parser to see where the)"
        R"( offsets drift."},{"type":"tool_use","name":"Read","input":{"file_path":"src/formats/toml_edit.cpp"}}]}})"
        "\n"
        R"({"type":"user","message":{"content":[{"type":"tool_result","content":"ok"}]}})"
        "\n";
    std::string text = bench::repeated_to(unit, bytes - 100);
    text += R"({"type":"result","total_cost_usd":0.42,"duration_ms":61000,"num_turns":12})"
            "\n";
    return text;
}

// A run folder of 20 iterations of three roles; every log is `size` bytes, its last 256 KiB real.
fs::path make_run(const fs::path& root, std::uintmax_t size) {
    const fs::path run = root / ".drovik/runs/r1";
    fs::create_directories(run);
    bench::write(run / "state.json",
                 R"({"shape":"trio","ceiling":20,"history":[{"iteration":1,"verdict":"changes"}]})");
    const std::string tail = stream_lines(runs::kPhaseLogTail);
    for (int i = 1; i <= 20; ++i)
        for (const char* role : {"architect", "developer", "reviewer"}) {
            const fs::path phase = run / (std::to_string(i) + "-" + role);
            fs::create_directories(phase);
            const fs::path log = phase / "stdout.log";
            // The head is a hole (or padding lines for the small run); the tail is written for real.
            {
                std::ofstream out(log, std::ios::binary);
                if (size < (64u << 20)) out << std::string(size - tail.size() - 1, ' ') << '\n';
            }
            if (size >= (64u << 20)) fs::resize_file(log, size - tail.size());
            std::ofstream(log, std::ios::binary | std::ios::app) << tail;
            if (i < 20)
                bench::write(phase / (std::string(role) == "architect"   ? "spec.json"
                                      : std::string(role) == "developer" ? "report.json"
                                                                         : "verdict.json"),
                             R"({"findings":[{"criterion":"tests","severity":"high"}]})");
        }
    return root;
}

double state_ms(const fs::path& root, std::size_t& phases) {
    const auto start = std::chrono::steady_clock::now();
    auto view = runs::read_drovik_run_state(root, std::chrono::system_clock::now());
    const std::string answer = runs::run_state_view_json(view).dump();
    phases = answer.empty() ? 0 : view.phases.size();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    bench::Scratch scratch;
    const fs::path sparse = make_run(scratch.path() / "sparse", std::uintmax_t{1} << 30);
    const fs::path small = make_run(scratch.path() / "small", 1u << 20);
    std::size_t phases = 0;
    state_ms(sparse, phases);  // warm
    state_ms(small, phases);
    std::vector<double> big_runs, small_runs;
    for (int round = 0; round < kRounds; ++round) {
        big_runs.push_back(state_ms(sparse, phases));
        small_runs.push_back(state_ms(small, phases));
    }
    const double big = bench::median_ms(big_runs), little = bench::median_ms(small_runs);
    std::printf(
        "drovik_state, %zu phases: 1 GB sparse logs %.1f ms, 1 MB logs %.1f ms, ratio %.2f (target <= 1.2, < "
        "50 ms)\n",
        phases, big, little, big / little);
    return 0;
}
