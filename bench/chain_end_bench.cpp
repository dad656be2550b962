// From an approved engine exit to run_exit: the end of a chain run on a real repository with a bare
// origin, the task branch merged --no-ff into its development, the maker's tool marking the task
// done, the engine's show of the run, the record shelved and the worktree retired, with local
// stand-ins for both tools. Target: under 2 s per end (median of the rounds); exits 1 when missed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chain/run_end.h"
#include "measure.h"
#include "runs/registry.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

// An odd number, so the median is the fourth of the seven sorted samples.
constexpr int kRounds = 7;
constexpr double kTargetMs = 2000;

// The execute permission is what lets the file be started as a program; the folder is made first
// if it is not there.
void script(const fs::path& file, const std::string& body) {
    fs::create_directories(file.parent_path());
    bench::write(file, "#!/bin/sh\n" + body);
    fs::permissions(file, fs::perms::owner_all);
}

}  // namespace

// Returns 0 under the target, 1 when it is missed and 2 when a run could not be registered or its
// end did not complete.
int main() {
    bench::Scratch scratch;
    const fs::path dir = scratch.path();
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("QUORREL_HOME", (dir / "quorrel").c_str(), 1);
    fs::create_directories(dir / "home");
    // The version question gets its own answer; every other call falls through to the same JSON
    // line.
    script(dir / "bin" / "quorrel",
           "[ \"$1\" = --version ] && { echo 0.36.0; exit 0; }\necho '{\"changed\":false,\"file\":\"\"}'\n");
    // Prints an approved outcome whatever its arguments.
    script(dir / "bin" / "drovik", "echo '{\"outcome\":\"APPROVED\",\"iterations\":1}'\n");
    ::setenv("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str(), 1);

    const fs::path ws = dir / "ws", app = ws / "app", origin = dir / "app.git";
    fs::create_directories(app);
    bench::git(app, {"init", "-q", "-b", "main"});
    // HOME is an empty scratch folder, so git finds no identity there. Set in the repository, it
    // also serves the worktrees made from it below.
    bench::git(app, {"config", "user.name", "Bench"});
    bench::git(app, {"config", "user.email", "bench@example.invalid"});
    bench::write(app / "README.md", "bench\n");
    bench::git(app, {"add", "README.md"});
    bench::git(app, {"commit", "-q", "-m", "first"});
    bench::git(dir, {"init", "-q", "--bare", origin.string()});
    bench::git(app, {"remote", "add", "origin", origin.string()});
    bench::git(app, {"push", "-q", "origin", "main"});
    // The repository stays on dev, the branch the tasks start from and are merged into. Each
    // round's merge moves dev on, and the next round branches from the result.
    bench::git(app, {"checkout", "-q", "-b", "dev"});

    // Without a runs file or a bindings folder, the registry is given no place on disk.
    runs::RunRegistry registry(
        {.runs_file = std::nullopt, .bindings_folder = std::nullopt, .keep_awake = [](bool) {}});
    std::vector<double> samples;
    for (int round = 0; round < kRounds; ++round) {
        // A branch of its own for each round, which also gives the worktree a folder of its own.
        const std::string branch = "task-" + std::to_string(round);
        const fs::path worktree = ws / ".worktrees" / "app" / branch;
        bench::git(app, {"worktree", "add", "-q", "-b", branch, worktree.string(), "dev"});
        // The file name changes with the round because dev already holds the earlier ones: the
        // same file with the same text would leave nothing to commit.
        bench::write(worktree / ("work-" + std::to_string(round) + ".txt"), "done\n");
        bench::git(worktree, {"add", "."});
        bench::git(worktree, {"commit", "-q", "-m", "work"});
        // Made after the commit, so the run's record lies in the worktree without being part of
        // the branch that is merged.
        fs::create_directories(worktree / ".drovik" / "runs" / "r1");
        bench::write(worktree / ".drovik" / "runs" / "r1" / "state.json", "{}");
        auto ordinal = registry.register_run({.thread_id = "t1",
                                              .kind = runs::RunKind::drovik,
                                              .root = worktree,
                                              .started_at = "s",
                                              .identifier = "T-1",
                                              .task_id = std::nullopt});
        if (!ordinal) return 2;
        // Empty until run_exit is emitted, which lets the check below tell a run that never
        // announced its end. It has to outlive end, whose emit callback writes to it.
        std::optional<std::chrono::steady_clock::time_point> announced;
        chain::ChainEnd end{.runs = registry,
                            .hooks = {.emit = [&](std::string_view name,
                                                  std::string_view) -> std::expected<void, std::string> {
                                          if (name == "run_exit")
                                              announced = std::chrono::steady_clock::now();
                                          return {};
                                      },
                                      .wait_for_room = {},
                                      .bind_dossier = {}},
                            .governance = nullptr,
                            .context = {.repository = app,
                                        .worktree = worktree,
                                        .branch = branch,
                                        .governance_root = app,
                                        .development = chain::DevelopmentTarget{app, "dev"}},
                            .ordinal = *ordinal,
                            .thread_id = "t1",
                            .task_id = "T-1",
                            .resume = false,
                            .engine = (dir / "bin" / "drovik").string(),
                            .lease = nullptr,
                            .reservation = nullptr};
        // Stands for the moment the engine exits: nothing but finish_chain_run follows, so making
        // the worktree and the commit is not timed.
        const auto exited = std::chrono::steady_clock::now();
        chain::finish_chain_run(end, 0);
        // Both signs are needed: the announcement gives the time, and the missing folder shows
        // that the worktree was retired.
        if (!announced || fs::exists(worktree)) {
            std::fprintf(stderr, "round %d: the run's end did not finish\n", round);
            return 2;
        }
        // Measured to the announcement, not to the return of finish_chain_run, so work done after
        // run_exit is left out.
        samples.push_back(std::chrono::duration<double, std::milli>(*announced - exited).count());
    }
    registry.shutdown();
    const double median = bench::median_ms(samples);
    std::printf("chain run ends: %d rounds\n", kRounds);
    std::printf("engine exit to run_exit  median %.1f ms, worst %.1f ms (target under %.0f ms)\n", median,
                *std::max_element(samples.begin(), samples.end()), kTargetMs);
    // Strictly less: a median of exactly 2000 ms misses the target.
    return median < kTargetMs ? 0 : 1;
}
