// The run registry with 10,000 noted runs: runs_list through the dispatcher (target under 50 ms), and
// one store of a run into a runs.json of 10,000 entries (target under 20 ms), each printed beside
// its target as a ratio.
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "app/application.h"
#include "app/dispatch.h"
#include "runs/registry.h"
#include "runs/store.h"
#include "scratch.h"
#include "shell/http/loopback_shell.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

// Ordinals run from 1 to this number. It also sets the size floor for the listed answer and,
// halved, the ordinal of the run whose entry is stored again.
constexpr std::uint64_t kRuns = 10'000;

// Spreads the runs over 40 thread ids and 40 roots through n % 40, so runs 1, 41 and 81 share
// thread-1 and each thread has 250 runs. Each run gets its own key and an exit state built from
// code 0.
runs::Persisted ten_thousand() {
    runs::Persisted persisted;
    for (std::uint64_t n = 1; n <= kRuns; ++n)
        persisted.runs.push_back({.ordinal = n,
                                  .thread_id = "thread-" + std::to_string(n % 40),
                                  .kind = runs::RunKind::drovik,
                                  .root = "/home/someone/src/.worktrees/app/branch-" + std::to_string(n % 40),
                                  .identifier = std::nullopt,
                                  .task_id = std::nullopt,
                                  .started_at = "2026-01-01T00:00:00Z",
                                  .exit = runs::ExitState(std::optional<std::int32_t>(0)),
                                  .run_key = runs::new_key(),
                                  .dossier = std::nullopt});
    persisted.next = kRuns;
    return persisted;
}

// An answer kept for the caller that waits for it.
class Waiting final : public app::ReplySink {
public:
    // Both outcomes are kept the same way, so wait() also returns for a rejected command. The size
    // check after the loop tells a short error text from a full list.
    void resolve(std::string text) override { keep(std::move(text)); }
    void reject(std::string text) override { keep(std::move(text)); }
    // Blocks until an answer is kept. The predicate covers an answer that arrives before the wait
    // begins, as well as spurious wake-ups.
    std::size_t wait() {
        std::unique_lock guard(lock_);
        done_.wait(guard, [this] { return answer_.has_value(); });
        return answer_->size();
    }

private:
    void keep(std::string text) {
        std::lock_guard guard(lock_);
        answer_ = std::move(text);
        done_.notify_all();
    }
    std::mutex lock_;
    std::condition_variable done_;
    // Never cleared once set, so one object serves one call.
    std::optional<std::string> answer_;
};

void BM_RunsList10000(benchmark::State& state) {
    bench::Scratch scratch;
    ::setenv("HOME", scratch.path().c_str(), 1);
    ::setenv("QUORREL_HOME", (scratch.path() / "quorrel").c_str(), 1);
    // Lies under the QUORREL_HOME set just above, and is filled before the application is built.
    const fs::path file = scratch.path() / "quorrel" / "ui-state" / "runs.json";
    if (!runs::write_runs_file(file, ten_thousand())) state.SkipWithError("runs.json was not written");
    // Locals are destroyed in reverse order, so the application goes before the runtime, state and
    // shell it was built from.
    shell::http::LoopbackShell shell;
    app::AppState app_state;
    app::Runtime runtime(app::Runtime::Options{.workers = 2, .blocking = 1});
    app::App application(shell, runtime, app_state);
    std::size_t bytes = 0;
    double ms = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // A new sink per iteration: a reused one would still hold the last answer, and wait()
        // would return at once.
        auto reply = std::make_shared<Waiting>();
        app::dispatch_command(application, app::CommandCall(shell::Invocation{
                                               "runs_list", "main", nlohmann::json::object(), reply}));
        bytes = reply->wait();
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    runtime.shutdown();
    // The floor is 100 bytes a run, 1,000,000 in all, checked on the last iteration's answer.
    if (bytes < kRuns * 100) state.SkipWithError("the answer did not list every run");
    state.counters["answer_bytes"] = static_cast<double>(bytes);
    // Time over the 50 ms target: below 1 meets it.
    state.counters["of_target"] = benchmark::Counter(ms / 50.0, benchmark::Counter::kAvgIterations);
}
// Wall time, because CPU time of the calling thread would leave out what it spends blocked in
// wait().
BENCHMARK(BM_RunsList10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The store a run's change makes: its entry written again and the file replaced (flushed, renamed).
void BM_StoreIntoTenThousand(benchmark::State& state) {
    bench::Scratch scratch;
    const fs::path file = scratch.path() / "runs.json";
    if (!runs::write_runs_file(file, ten_thousand())) state.SkipWithError("runs.json was not written");
    runs::RunRegistry registry(
        {.runs_file = file, .bindings_folder = std::nullopt, .keep_awake = [](bool) {}});
    std::uint64_t n = 0;
    double ms = 0;
    for (auto _ : state) {
        // Braced initialisers are evaluated left to right, so ++n takes effect before the second
        // use of n: the first pass gives r1 and .drovik/runs/r1. The binding differs on every pass
        // and is built before the clock starts.
        runs::DossierBinding binding{"r" + std::to_string(++n), ".drovik/runs/r" + std::to_string(n),
                                     "record-context-root-v1", "00"};
        const auto start = std::chrono::steady_clock::now();
        // Run 5,000, an entry in the middle of the list.
        registry.set_dossier(kRuns / 2, std::move(binding));
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    // Reads the file itself instead of asking the registry, so entries missing on disk are
    // noticed.
    if (runs::read_runs_file(file).runs.size() != kRuns) state.SkipWithError("the file lost runs");
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(file));
    // Time over the 20 ms target: below 1 meets it.
    state.counters["of_target"] = benchmark::Counter(ms / 20.0, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StoreIntoTenThousand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
