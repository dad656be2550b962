// The orphan-worktree report of a project whose .worktrees folder holds 10 slots of 100,000 files
// each (the count per slot is the first argument, so it can run smaller), beside `du -s` over the
// same folder; prints the medians and their ratio. Both read warm metadata.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "measure.h"
#include "platform/process.h"
#include "scratch.h"
#include "threads/orphans.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

constexpr int kSlots = 10;
constexpr int kRounds = 5;

}  // namespace

int main(int argc, char** argv) {
    const long files = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100'000;
    if (files <= 0) throw std::invalid_argument("the file count per slot must be positive");
    bench::Scratch scratch;
    const fs::path root = scratch.path() / "project";
    const fs::path repo = root / "app";
    fs::create_directories(repo);
    bench::git(repo, {"init", "-q", "-b", "main"});
    bench::write(repo / "README.md", "bench\n");
    bench::git(repo, {"add", "README.md"});
    bench::git(repo, {"commit", "-q", "-m", "first"});
    const fs::path worktrees = root / ".worktrees";
    for (int slot = 0; slot < kSlots; ++slot) {
        const fs::path base = worktrees / "app" / ("slot-" + std::to_string(slot));
        for (long i = 0; i < files; ++i) {
            const fs::path dir =
                base / ("d" + std::to_string(i / 1000)) / ("e" + std::to_string(i / 100 % 10));
            if (i % 100 == 0) fs::create_directories(dir);
            bench::write(dir / ("f" + std::to_string(i) + ".txt"), "line " + std::to_string(i) + "\n");
        }
    }

    threads::OrphanScope scope{.project_id = "bench", .root = root, .roots = {{"app", repo}}};
    threads::OwnerRecords records{.developments_folder = scratch.path() / "developments",
                                  .threads_folder = scratch.path() / "threads",
                                  .projects_folder = scratch.path() / "projects"};
    const auto du = [&] {
        auto run = platform::run_and_capture({.argv = {"du", "-s", worktrees.string()}});
        if (!run || run->status.as_code() != 0) throw std::runtime_error("du failed");
    };
    const auto report = [&] {
        auto got = threads::build_orphan_report(scope, records, {}, {});
        if (got.worktrees.size() != kSlots ||
            got.worktrees.front().files != static_cast<std::uint64_t>(files))
            throw std::runtime_error("wrong report");
    };
    report();
    du();

    std::vector<double> ours, plain;
    for (int round = 0; round < kRounds; ++round) {
        ours.push_back(bench::time_ms(report));
        plain.push_back(bench::time_ms(du));
    }
    const double a = bench::median_ms(ours), b = bench::median_ms(plain);
    std::printf("slots %d, files per slot %ld, %d rounds\n", kSlots, files, kRounds);
    std::printf("worktrees_orphans_list report  median %.1f ms\n", a);
    std::printf("du -s                          median %.1f ms\n", b);
    std::printf("ratio %.3f\n", a / b);
    return 0;
}
