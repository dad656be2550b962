// 200 threads on one repository: creating them (each a worktree on a new branch, a record file and
// a registry entry) beside the same 200 worktrees made with `git worktree add` alone, then listing
// them: the registry's copy, the threads_list answer, and the catalog load from the 200 files.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/process.h"
#include "scratch.h"
#include "threads/catalog.h"
#include "threads/creation.h"
#include "threads/registry.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

constexpr int kThreads = 200;

using bench::Scratch;

void git(const fs::path& folder, std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-c", "user.name=Bench", "-c", "user.email=bench@example.invalid", "-C",
                               folder.string()});
    auto run = platform::run_and_capture({.argv = args});
    if (!run || !run->status.success())
        throw std::runtime_error("git failed: " + (run ? run->err : "no start"));
}

// A repository on main with one commit.
fs::path make_repo(const fs::path& at) {
    const fs::path repo = at / "src" / "app";
    fs::create_directories(repo);
    git(repo, {"init", "-q", "-b", "main"});
    git(repo, {"commit", "-q", "--allow-empty", "-m", "first"});
    return repo;
}

// The time of BM_GitWorktreeAdd200, which runs first, for the creation's ratio.
double git_alone_seconds = 0;

std::string name_of(int n) { return "Thread number " + std::to_string(n); }

void create_threads(threads::ThreadRegistry& registry, const fs::path& folder, const fs::path& repo) {
    for (int n = 0; n < kThreads; ++n) {
        threads::NewThread thread;
        thread.name = name_of(n);
        thread.agent_profile_id = "claude";
        thread.roots.push_back({repo.string(), threads::Role::governed});
        if (!threads::create_thread_with_worktrees(registry, folder, thread))
            throw std::runtime_error("creation failed");
    }
}

// The same worktrees and branches with git alone: the floor the creation stands on.
void BM_GitWorktreeAdd200(benchmark::State& state) {
    std::vector<std::unique_ptr<Scratch>> kept;
    for (auto _ : state) {
        state.PauseTiming();
        auto& scratch = *kept.emplace_back(std::make_unique<Scratch>());
        const auto repo = make_repo(scratch.path());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < kThreads; ++n) {
            const std::string branch = "thread-number-" + std::to_string(n);
            git(repo, {"worktree", "add", "-q", "-b", branch, "--",
                       (scratch.path() / "src" / ".worktrees" / "app" / branch).string()});
        }
        git_alone_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
}
BENCHMARK(BM_GitWorktreeAdd200)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Create200Threads(benchmark::State& state) {
    std::vector<std::unique_ptr<Scratch>> kept;  // removed after the timing, not inside it
    for (auto _ : state) {
        state.PauseTiming();
        auto& scratch = *kept.emplace_back(std::make_unique<Scratch>());
        const auto repo = make_repo(scratch.path());
        threads::ThreadRegistry registry;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        create_threads(registry, scratch.path() / "threads", repo);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["ms_per_thread"] = seconds * 1e3 / kThreads;
        // How much the creation costs beyond git's own worktree add.
        if (git_alone_seconds > 0) state.counters["x_git_worktree_add"] = seconds / git_alone_seconds;
    }
}
BENCHMARK(BM_Create200Threads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One folder of 200 created threads, shared by the listing benchmarks.
struct Created {
    Scratch scratch;
    threads::ThreadRegistry registry;
    fs::path folder;
    Created() : folder(scratch.path() / "threads") {
        create_threads(registry, folder, make_repo(scratch.path()));
    }
};
Created& created() {
    static Created once;
    return once;
}

void BM_ListThreads(benchmark::State& state) {
    auto& made = created();
    for (auto _ : state) benchmark::DoNotOptimize(made.registry.list_threads());
    state.SetItemsProcessed(state.iterations() * kThreads);
}
BENCHMARK(BM_ListThreads)->Unit(benchmark::kMicrosecond);

// What threads_list answers: the copy and its compact JSON.
void BM_ThreadsListAnswer(benchmark::State& state) {
    auto& made = created();
    for (auto _ : state) {
        auto all = made.registry.list_threads().value();
        auto out = nlohmann::ordered_json::array();
        for (const auto& record : all) out.push_back(threads::thread_record_to_json(record));
        benchmark::DoNotOptimize(out.dump());
    }
    state.SetItemsProcessed(state.iterations() * kThreads);
}
BENCHMARK(BM_ThreadsListAnswer)->Unit(benchmark::kMicrosecond);

// The catalog load: the 200 files read, parsed, sorted and put into a registry.
void BM_CatalogLoad(benchmark::State& state) {
    auto& made = created();
    threads::ThreadRegistry registry;
    for (auto _ : state) benchmark::DoNotOptimize(threads::thread_catalog_snapshot(registry, made.folder));
    state.SetItemsProcessed(state.iterations() * kThreads);
}
BENCHMARK(BM_CatalogLoad)->Unit(benchmark::kMillisecond);

// `git worktree list` over the same 200 worktrees, the git-side view of the same list.
void BM_GitWorktreeList(benchmark::State& state) {
    auto& made = created();
    const fs::path repo = made.scratch.path() / "src" / "app";
    for (auto _ : state) git(repo, {"worktree", "list", "--porcelain"});
}
BENCHMARK(BM_GitWorktreeList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
