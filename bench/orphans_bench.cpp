// The orphan-worktree report of a project whose .worktrees folder holds 10 slots of 100,000 files
// each (the count per slot is the first argument, so it can run smaller), beside `du -s` over the
// same folder; prints the medians and their ratio. Both read warm metadata. Each slot is a finished
// lane of the chain (a git worktree whose branch main holds, with a run record and the files kept
// out of git), so the report also asks the engine's stand-in for every run's verdict. Target: a
// ratio under 1.5; exits 1 when missed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "measure.h"
#include "platform/process.h"
#include "runs/start.h"
#include "scratch.h"
#include "threads/orphans/orphans.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

constexpr int kSlots = 10;
constexpr int kRounds = 5;
constexpr double kTargetRatio = 1.5;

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
    bench::write(repo / ".git" / "info" / "exclude", "/d*/\n/.drovik/\n");
    const fs::path engine = scratch.path() / "drovik";
    bench::write(engine, "#!/bin/sh\necho '{\"outcome\":\"APPROVED\"}'\n");
    fs::permissions(engine, fs::perms::owner_all);
    for (int slot = 0; slot < kSlots; ++slot) {
        const fs::path base = worktrees / "app" / ("TASK-" + std::to_string(slot));
        bench::git(repo, {"worktree", "add", "-q", "-b", "task-" + std::to_string(slot), base.string()});
        fs::create_directories(base / ".drovik" / "runs" / "r1");
        bench::write(base / ".drovik" / "runs" / "r1" / "state.json", "{}");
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
    const threads::OrphanRunTools tools{
        .outcome = [&](const fs::path& run) { return runs::drovik_show_outcome(engine.string(), run); },
        .preserve = {}};
    const auto report = [&] {
        auto got = threads::build_orphan_report(scope, records, {}, {}, tools);
        if (got.worktrees.size() != kSlots || got.worktrees.front().files < static_cast<std::uint64_t>(files))
            throw std::runtime_error("wrong report");
        for (const auto& slot : got.worktrees)
            if (slot.klass != threads::OrphanClass::lane_finished || !slot.preselected)
                throw std::runtime_error("a lane the engine approved is not offered ticked: " + slot.path);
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
    std::printf("ratio %.3f (target under %.1f)\n", a / b, kTargetRatio);
    return a / b < kTargetRatio ? 0 : 1;
}
