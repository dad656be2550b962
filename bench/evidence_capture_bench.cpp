// Capturing the evidence package of a run folder with 128 phase folders whose specs together pass
// the 16 MiB package cap: the median of three captures. The goal: under 2 s.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "measure.h"
#include "rundiagnosis/binding.h"
#include "rundiagnosis/capture.h"

namespace {

using namespace tarnwick;
namespace fs = std::filesystem;

}  // namespace

int main() {
    const fs::path root =
        fs::temp_directory_path() / ("evidence-capture-bench-" + std::to_string(::getpid()));
    const fs::path run = root / "work/.drovik/runs/run-1";
    fs::create_directories(run);
    bench::write(
        run / "record.json",
        R"({"schema_version":10,"run_id":"run-1","outcome":"NO_CONVERGENCE","context_roots":["/marker"]})");
    bench::write(run / "state.json", R"({"run_id":"run-1","outcome":"NO_CONVERGENCE","iteration":128})");
    // 128 specs of about 140 KB of review prose: about 18 MB, past the cap.
    const std::string summary =
        bench::repeated_to("the reviewer asked for a test of the empty input; ", 140'000);
    for (int i = 1; i <= 128; ++i) {
        fs::create_directories(run / (std::to_string(i) + "-developer"));
        bench::write(run / (std::to_string(i) + "-developer/spec.json"),
                     "{\"requirement_summary\":\"" + summary + "\",\"open_questions\":[\"token=abc\"]}");
    }
    const auto binding =
        rundiagnosis::bind_run_dossier(root / "work", "/marker", rundiagnosis::kNoConvergence, true, 11);
    if (!binding) {
        std::fprintf(stderr, "the run folder did not bind\n");
        return 1;
    }
    profiles::AgentProfile profile;
    profile.id = "bench";
    profile.name = "Bench";
    std::vector<double> samples;
    std::uint64_t total = 0;
    std::size_t limited = 0;
    const std::vector<std::string> attempts{"6f1c2d3e-4a5b-4c6d-8e7f-0123456789a0",
                                            "6f1c2d3e-4a5b-4c6d-8e7f-0123456789a1",
                                            "6f1c2d3e-4a5b-4c6d-8e7f-0123456789a2"};
    for (const auto& attempt : attempts) {
        const auto start = std::chrono::steady_clock::now();
        auto captured = rundiagnosis::capture_evidence_package(
            root / "work", *binding, "0123456789abcdef0123456789abcdef", attempt, profile, root / "store");
        samples.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!captured) {
            std::fprintf(stderr, "the capture failed: %s\n", captured.error().message().c_str());
            return 1;
        }
        total = captured->manifest.total_bytes;
        limited = 0;
        for (const auto& entry : captured->manifest.evidence)
            limited += entry.ref.reason == "packageLimit" ? 1 : 0;
    }
    std::printf("evidence capture: 128 phases, package %.1f MB, %zu sources over the cap\n",
                static_cast<double>(total) / 1e6, limited);
    std::printf("  median %.0f ms (goal under 2000 ms)\n", bench::median_ms(samples));
    fs::remove_all(root);
    return 0;
}
