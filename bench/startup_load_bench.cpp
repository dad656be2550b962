// The two start-up loads at size: a runs.json of 10,000 runs and a diagnosis index of 1,000 attempts,
// each loaded as a start of the program loads it, beside python3's json.load of the same files.
#include <cstdio>
#include <string>
#include <vector>

#include "core/uuid.h"
#include "measure.h"
#include "platform/process.h"
#include "rundiagnosis/registry.h"
#include "runs/store.h"
#include "scratch.h"
#include "stored_diagnosis.h"

namespace {

using namespace tarnwick;
namespace fs = std::filesystem;

// Writes both stores once into a scratch folder, loads each of them from disk kRounds times, and
// then has python3 parse the same two files. The diagnoses take their run keys from the run
// records still held in memory, so the runs have to be built first. Both kinds of load alternate
// within a round, and what they return is added to one printed total. Python repeats its parse the
// same number of times.
constexpr int kRounds = 10;

// The script times itself, so interpreter start and the import stay out of the figure, while
// opening and reading the file are in it. It prints the sorted time at index len//2: of 10 times
// that is index 5, the sixth smallest.
double python_load_ms(const fs::path& file) {
    const std::string script =
        "import json,sys,time\n"
        "best=[]\n"
        "for _ in range(" +
        std::to_string(kRounds) +
        "):\n"
        "    t=time.perf_counter()\n"
        "    with open(sys.argv[1]) as f: json.load(f)\n"
        "    best.append((time.perf_counter()-t)*1000)\n"
        "best.sort()\n"
        "print(best[len(best)//2])\n";
    auto run = platform::run_and_capture({.argv = {"python3", "-c", script, file.string()}});
    if (!run || run->status.as_code() != 0) throw std::runtime_error("python3 failed");
    return std::stod(run->out);
}

}  // namespace

int main() {
    bench::Scratch scratch;
    const fs::path runs_file = scratch.path() / "runs.json";
    runs::Persisted persisted;
    persisted.next = 10000;
    for (std::uint64_t i = 1; i <= 10000; ++i) {
        runs::RunRecord run;
        run.ordinal = i;
        run.thread_id = "thread-" + std::to_string(i % 40);
        run.kind = runs::RunKind::drovik;
        run.root = (scratch.path() / "work").string();
        run.identifier = "run-" + std::to_string(i);
        run.started_at = "2026-12-01T10:00:00Z";
        // Every third ordinal (3, 6, up to 9999) gets exit code 11, which makes 3,333 of the
        // 10,000 runs; the others get 0.
        run.exit = runs::ExitState(std::optional<std::int32_t>(i % 3 == 0 ? 11 : 0));
        run.run_key = app::random_uuid_v4();
        std::erase(*run.run_key, '-');
        persisted.runs.push_back(std::move(run));
    }
    if (!runs::write_runs_file(runs_file, persisted)) throw std::runtime_error("could not write runs.json");

    rundiagnosis::RegistryOptions options;
    options.store_folder = scratch.path() / "store";
    options.clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'797'000'000)); };
    {
        auto registry = rundiagnosis::Registry::open(options);
        // Held while the state is filled and through save(). The block ends before the timed
        // loads, so this registry is gone by then.
        auto guard = registry->state_lock.lock();
        const std::string stamp = "2026-12-01T10:00:00Z";
        for (int i = 0; i < 1000; ++i) {
            rundiagnosis::Diagnosis d =
                bench::stored_diagnosis(persisted.runs[static_cast<std::size_t>(i)].run_key.value(),
                                        static_cast<std::uint64_t>(i + 1), stamp, 200);
            registry->state.diagnoses.push_back(std::move(d));
        }
        if (!registry->save()) throw std::runtime_error("could not write the diagnosis index");
    }

    std::vector<double> run_loads, diagnosis_loads;
    // Uses the result of every load. When each round finds run 10000 and 1,000 diagnoses, ten
    // rounds add up to 10 * (1 + 1000) = 10,010.
    std::size_t sink = 0;
    for (int round = 0; round < kRounds; ++round) {
        // The registry lives inside the lambda, so its construction, one lookup and its
        // destruction are all timed.
        run_loads.push_back(bench::time_ms([&] {
            runs::RunRegistry registry{runs::RegistryOptions{
                .runs_file = runs_file, .bindings_folder = {}, .keep_awake = [](bool) {}}};
            sink += registry.find(10000) ? 1 : 0;
        }));
        diagnosis_loads.push_back(bench::time_ms([&] {
            auto registry = rundiagnosis::Registry::open(options);
            sink += registry->snapshot()->diagnoses.size();
        }));
    }
    const double runs_ms = bench::median_ms(run_loads), diagnoses_ms = bench::median_ms(diagnosis_loads);
    const double runs_py = python_load_ms(runs_file),
                 diagnoses_py = python_load_ms(options.store_folder.value() / "index.json");
    std::printf("runs.json: 10,000 runs, %ju bytes: load %.1f ms, python3 json.load %.1f ms (ratio %.2f)\n",
                static_cast<std::uintmax_t>(fs::file_size(runs_file)), runs_ms, runs_py, runs_ms / runs_py);
    std::printf(
        "index.json: 1,000 attempts, %ju bytes: load %.1f ms, python3 json.load %.1f ms (ratio %.2f)  "
        "(%zu)\n",
        static_cast<std::uintmax_t>(fs::file_size(options.store_folder.value() / "index.json")), diagnoses_ms,
        diagnoses_py, diagnoses_ms / diagnoses_py, sink);
    return 0;
}
