// retake_diagnose's body on a run whose record.json holds 10,000 findings and whose developer folder
// holds 20 bundles of the task's branch (each listed, one verified against the repository), beside
// `git bundle verify` of the same 20 bundles; prints the medians, their ratio and the 1 s target.
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "measure.h"
#include "retakes/diagnosis.h"
#include "runs/registry.h"
#include "scratch.h"
#include "threads/registry.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kFindings = 10'000;
constexpr int kBundles = 20;
constexpr int kRounds = 7;

// git with the bench identity (tarnwick::git is the project's namespace).
std::string run_git(const fs::path& folder, std::vector<std::string> args) {
    // The argument list is taken by value so that it can be moved on.
    return bench::git(folder, std::move(args));
}
using bench::median_ms;
using bench::Scratch;
using bench::write;

// Fractional milliseconds from a steady clock, so a change of the system time cannot distort a
// round.
double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
    Scratch scratch;
    const fs::path home = scratch.path() / "home", tool = scratch.path() / "bin";
    fs::create_directories(home / "quorrel");
    fs::create_directories(tool);
    // Both variables point into the scratch folder and are set before git or the registries run,
    // so the user's own settings under HOME stay out of the figures.
    setenv("HOME", home.c_str(), 1);
    setenv("QUORREL_HOME", (home / "quorrel").c_str(), 1);

    // The repository, the earlier run's detached worktree three folders below the workspace, and a
    // branch of work in a clone, bundled over main.
    const fs::path ws = scratch.path() / "ws", app = ws / "app",
                   root = ws / ".worktrees" / "app" / "previous";
    fs::create_directories(app);
    run_git(app, {"init", "-q", "-b", "main"});
    write(app / "README.md", "hello\n");
    run_git(app, {"add", "README.md"});
    run_git(app, {"commit", "-q", "-m", "first"});
    // Detached because main is already checked out in app, and git refuses to check out one branch
    // in two worktrees.
    run_git(app, {"worktree", "add", "-q", "--detach", root.string()});
    const fs::path clone = scratch.path() / "clone";
    // The work is committed in a clone so that app never receives the commit of T-7. The bundle
    // then carries something the repository lacks, while its prerequisite, the tip of main, is
    // present in app and lets the verification succeed.
    run_git(scratch.path(), {"clone", "-q", app.string(), clone.string()});
    run_git(clone, {"checkout", "-q", "-b", "T-7"});
    write(clone / "work.txt", "work\n");
    run_git(clone, {"add", "work.txt"});
    run_git(clone, {"commit", "-q", "-m", "work"});
    const fs::path run = root / ".drovik" / "runs" / "run-1", phase = run / "10-developer";
    // This also creates the run folder itself, where state.json and record.json are written below.
    fs::create_directories(phase);
    run_git(clone, {"bundle", "create", "-q", (phase / "b00.bundle").string(), "main..T-7"});
    std::vector<fs::path> bundles{phase / "b00.bundle"};
    // Starts at 1 because b00.bundle exists already; the copies are b01.bundle to b19.bundle,
    // identical in content. A name takes 12 characters at most with two digits, so it fits the
    // buffer of 16 with its terminator.
    for (int i = 1; i < kBundles; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "b%02d.bundle", i);
        fs::copy_file(bundles.front(), phase / name);
        bundles.push_back(phase / name);
    }
    write(run / "state.json", "{}");
    json findings = json::array();
    // Finding 50 becomes F-50, a blocker of class specification_defect on AC-50 in
    // src/module50.ts. Of the 10,000, 200 are blockers and 1,000 are specification defects; since
    // 50 is a multiple of 10, each blocker is also a specification defect.
    for (int i = 0; i < kFindings; ++i)
        findings.push_back({{"id", "F-" + std::to_string(i)},
                            {"severity", i % 50 == 0 ? "blocker" : "major"},
                            {"class", i % 10 == 0 ? "specification_defect" : "product"},
                            {"criterion", "AC-" + std::to_string(i % 97)},
                            {"file", "src/module" + std::to_string(i % 300) + ".ts"},
                            {"summary", "the check of case " + std::to_string(i) + " does not hold"},
                            {"cause", "review"}});
    write(run / "record.json",
          json{{"schema_version", 10}, {"outcome", "NO_CONVERGENCE"}, {"findings", findings}}.dump(2));

    // The maker's tool declares the task and its repository.
    write(tool / "model.json",
          json{{"projection", 1},
               {"engine", "q"},
               {"root", app.string()},
               {"project", {{"name", "P"}}},
               {"repositories", {{{"id", "app"}, {"name", "App"}, {"path", app.string()}}}},
               {"features", {{{"id", "F"}, {"tasks", {{{"id", "T-7"}, {"repository", "app"}}}}}}}}
              .dump());
    write(tool / "quorrel",
          "#!/bin/sh\n[ \"$1\" = --version ] && { echo 0.36.0; exit 0; }\n[ \"$1\" = model ] && cat \"" +
              (tool / "model.json").string() + "\"\nexit 0\n");
    ::chmod((tool / "quorrel").c_str(), 0755);
    // PATH is replaced, not extended, so the script above is found first and git must be in
    // /usr/bin or /bin for the rest of the run.
    setenv("PATH", (tool.string() + ":/usr/bin:/bin").c_str(), 1);

    threads::ThreadRegistry threads;
    threads::ThreadRecord thread;
    thread.id = "t1";
    thread.name = "work";
    thread.roots.push_back({app.string(), app.string(), threads::Role::governed});
    thread.created_at = "2026-01-01T00:00:00Z";
    ignore_failure(threads.append_thread(thread),
                   "a fresh registry takes the thread; a failure shows in the figures");
    // The registry gets no runs file and no bindings folder, and its keep_awake callback does
    // nothing.
    runs::RunRegistry registry(
        {.runs_file = std::nullopt, .bindings_folder = std::nullopt, .keep_awake = [](bool) {}});
    // The identifier matches both the bundled branch and the task in model.json, and the root is
    // the worktree that holds the run's folder. Changing one of these names means changing the
    // others.
    auto ordinal = registry.register_run({.thread_id = "t1",
                                          .kind = runs::RunKind::drovik,
                                          .root = root,
                                          .started_at = "2026-01-01T00:00:00Z",
                                          .identifier = "T-7"});
    if (!ordinal) return 1;
    // The run is marked as ended with code 1 before it is diagnosed.
    registry.mark_exited(*ordinal, 1);

    std::vector<double> ours, plain;
    std::size_t answer = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        auto diagnosed = retakes::diagnose_retake(registry, threads, *ordinal);
        if (!diagnosed) {
            std::fprintf(stderr, "diagnosis failed: %s\n", diagnosed.error().message().c_str());
            return 1;
        }
        // Serializing the answer comes before the clock is read, so its cost is part of the
        // measured time. The size is kept from the last round only.
        answer = retakes::to_json(diagnosed->first).dump().size();
        ours.push_back(ms_since(start));
        // Checked after the time is taken, so that a quick answer which missed the bundles ends
        // the benchmark instead of passing as a good figure.
        if (!diagnosed->first.work.bundle) {
            std::fprintf(stderr, "the bundles were not found\n");
            return 1;
        }
        start = Clock::now();
        // One git process per bundle, one after another, so this reference includes 20 process
        // starts.
        for (const auto& bundle : bundles) run_git(app, {"bundle", "verify", "-q", bundle.string()});
        plain.push_back(ms_since(start));
    }
    const double a = median_ms(ours), b = median_ms(plain);
    std::printf("findings %d, bundles %d, answer %zu bytes, %d rounds\n", kFindings, kBundles, answer,
                kRounds);
    std::printf("retake_diagnose              median %.1f ms (target < 1000 ms)\n", a);
    std::printf("git bundle verify x%d         median %.1f ms\n", kBundles, b);
    std::printf("ratio %.3f\n", a / b);
    // Only the absolute target decides the exit status; the ratio to git is printed for
    // information.
    return a < 1000.0 ? 0 : 1;
}
