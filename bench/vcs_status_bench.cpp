// vcs_status on one repository of 100,000 files (1,000 modified, 1,000 untracked), warm, beside
// `git status --porcelain=v2` on the same repository; prints the medians and their ratio.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "measure.h"
#include "platform/process.h"
#include "scratch.h"
#include "vcs/status/commands.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Clock = std::chrono::steady_clock;

// Creates and commits a large tree, changes a part of it, then times the window's status call and
// a git process in turn over the unchanged result. One untimed run of each comes first. A wrong
// number of entries throws; the ratio is only printed and does not affect the exit code.
constexpr int kFiles = 100'000;
constexpr int kModified = 1'000;
constexpr int kUntracked = 1'000;
constexpr int kRounds = 7;

using bench::git;
using bench::median_ms;
using bench::Scratch;
using bench::write;

}  // namespace

int main() {
    Scratch scratch;
    fs::path repo = scratch.path() / "repo";
    fs::create_directories(repo);
    git(repo, {"init", "-q", "-b", "main"});
    for (int i = 0; i < kFiles; ++i) {
        // File 12345 goes to d12/e3: 100 top folders of 10 folders with 100 files each. The folder
        // is made only at the first file of each hundred.
        fs::path dir = repo / ("d" + std::to_string(i / 1000)) / ("e" + std::to_string(i / 100 % 10));
        if (i % 100 == 0) fs::create_directories(dir);
        write(dir / ("f" + std::to_string(i) + ".txt"), "line " + std::to_string(i) + "\n");
    }
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", "files"});
    for (int i = 0; i < kModified; ++i) {
        // A step of 100 changes the first file of every e folder, so no folder is without a
        // change. The step is a whole-number division, so kModified should divide kFiles for an
        // even spread.
        int n = i * (kFiles / kModified);
        // The new text is 8 bytes and the old one 7, 9, 10 or 11 for these numbers, so the size
        // always shows the change.
        write(repo / ("d" + std::to_string(n / 1000)) / ("e" + std::to_string(n / 100 % 10)) /
                  ("f" + std::to_string(n) + ".txt"),
              "changed\n");
    }
    fs::create_directories(repo / "new");
    // These lie in the root, beside tracked folders, because git reports a wholly untracked folder
    // as a single entry and the count below expects one per file.
    for (int i = 0; i < kUntracked; ++i) write(repo / ("untracked-" + std::to_string(i) + ".txt"), "u\n");

    vcs::VcsState state;
    state.host.window_project_root = [&](std::string_view) { return std::optional<fs::path>(repo); };
    auto entries = vcs::status_of_window(state, "bench");  // warms the caches and the scope
    if (!entries) throw std::runtime_error(entries.error().message());
    git(repo, {"status", "--porcelain=v2"});

    std::vector<double> ours, plain;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        auto status = vcs::status_of_window(state, "bench");
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // 1,000 + 1,000 = 2,000 entries, checked after the sample is taken.
        if (!status || status->entries.size() != kModified + kUntracked)
            throw std::runtime_error("wrong status");
        start = Clock::now();
        // This time includes starting the git process.
        git(repo, {"status", "--porcelain=v2"});
        plain.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    double a = median_ms(ours), b = median_ms(plain);
    std::printf("files %d, modified %d, untracked %d, %d rounds\n", kFiles, kModified, kUntracked, kRounds);
    std::printf("vcs_status                 median %.1f ms\n", a);
    std::printf("git status --porcelain=v2  median %.1f ms\n", b);
    std::printf("ratio %.3f\n", a / b);
    return 0;
}
