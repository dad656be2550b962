// The start-up pass over the worker folder: 1,000 lease files left by 100 dead instances (half of
// their worktrees holding an engine run record, so half are kept and half released) and the 100 lock
// files reaped, beside `cat` reading the same files. Target: under 100 ms (median of the rounds);
// exits 1 when missed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "leases/recovery.h"
#include "measure.h"
#include "scratch.h"
#include "tasks/lease_file.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

// Times the start-up pass over a folder that each round first restores. lay_out writes the lock
// files and any absent leases and returns their paths; cat then reads those files, and the pass
// runs on them last. The run records are made once, before the rounds, so the same leases are kept
// in every round. The exit status is 0 under the target, 1 at or over it, and 2 when a pass fails
// or reports a wrong number of leases.
constexpr int kRounds = 9;
constexpr int kLeases = 1000;
constexpr int kInstances = 100;
constexpr double kTargetMs = 100;

// The number is padded to 12 digits, so a name is 36 characters and fits the 40-byte buffer with
// its terminator: 7 gives a last group of 000000000007.
std::string instance(int i) {
    char name[40];
    std::snprintf(name, sizeof name, "00000000-0000-4000-8000-%012d", i);
    return name;
}

// The files a round starts from: every lock file, and the leases the last round released.
std::vector<fs::path> lay_out(const fs::path& work, const fs::path& trees) {
    std::vector<fs::path> files;
    fs::create_directories(work / "instances");
    for (int i = 0; i < kInstances; ++i) {
        const auto lock = work / "instances" / (instance(i) + ".lock");
        bench::write(lock, "");
        files.push_back(lock);
    }
    for (int i = 0; i < kLeases; ++i) {
        const auto worktree = trees / ("wt-" + std::to_string(i));
        const std::string task = "T-" + std::to_string(i);
        const tasks::LeaseFile lease{.lease_id = "lease-" + task,
                                     .task_id = task,
                                     .run_id = "run-" + task,
                                     .owner_instance = instance(i % kInstances),
                                     .taken_at = "2026-01-01T00:00:00Z",
                                     .heartbeat = "2026-01-01T00:00:20Z",
                                     .delivery_key = "run-" + task + "-2026-01-01T000000Z",
                                     .base = std::string(40, 'a'),
                                     .worktree = worktree.string(),
                                     .repo = (trees / ("repo-" + std::to_string(i % 10))).string(),
                                     .expires_at = {},
                                     .spec_hash = {},
                                     .spec_ref = {}};
        const auto file = tasks::lease_file_path(work, worktree);
        // A lease still on disk from the round before is left as it is, but its path is still
        // returned, so cat reads all 1,000 leases in each round.
        if (!fs::exists(file))
            ignore_failure(tasks::write_lease_file(work, worktree, lease),
                           "a scratch folder; a missing lease shows in the figures");
        files.push_back(file);
    }
    return files;
}

}  // namespace

int main() {
    bench::Scratch scratch;
    const fs::path work = scratch.path() / "work", trees = scratch.path() / "trees";
    // The step of 2 gives a run record to the even worktrees alone, 500 of 1,000. As 100 instances
    // share the leases by i % 100, an even instance owns only leases with a record and an odd one
    // only leases without.
    for (int i = 0; i < kLeases; i += 2) {
        const auto run = trees / ("wt-" + std::to_string(i)) / ".drovik" / "runs" / "r1";
        fs::create_directories(run);
        bench::write(run / "state.json", "{}");
    }
    // Each released lease is one "[worker]" line: kept off the terminal while timed.
    const int saved_err = ::dup(2);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    std::vector<double> ours, cats;
    std::size_t kept = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto files = lay_out(work, trees);
        std::vector<std::string> argv{"cat"};
        for (const auto& file : files) argv.push_back(file.string());
        // cat has to come before the pass, which takes away some of the files named on its command
        // line.
        cats.push_back(bench::time_ms([&] { (void)platform::run_and_capture({.argv = argv}); }));
        ::dup2(null_fd, 2);
        // Declared outside the timed lambda so that the outcomes outlive it; checking and counting
        // them is not timed.
        Result<std::vector<leases::PriorLeaseOutcome>> outcomes;
        ours.push_back(bench::time_ms([&] { outcomes = leases::resolve_prior_leases(work); }));
        ::dup2(saved_err, 2);
        // The size is compared with all the leases because kept and released ones both count as
        // outcomes. Standard error is already back by now, so the message is seen.
        if (!outcomes || outcomes->size() != static_cast<std::size_t>(kLeases)) {
            std::fprintf(stderr, "round %d: the pass did not act on every lease\n", round);
            return 2;
        }
        // Overwritten in each round, so the figure printed is the last round's; 500 is expected.
        kept = static_cast<std::size_t>(std::count_if(outcomes->begin(), outcomes->end(), [](const auto& o) {
            return o.kind == leases::PriorLeaseOutcome::Kind::kept;
        }));
    }
    const double median = bench::median_ms(ours), cat = bench::median_ms(cats);
    std::printf("lease recovery: %d leases of %d dead instances, %zu kept, %d rounds\n", kLeases, kInstances,
                kept, kRounds);
    std::printf("resolve_prior_leases  median %.1f ms (target under %.0f ms)\n", median, kTargetMs);
    std::printf("cat of the same files median %.1f ms, ratio %.2f\n", cat, median / cat);
    return median < kTargetMs ? 0 : 1;
}
