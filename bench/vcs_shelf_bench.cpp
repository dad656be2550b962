// vcs_shelf_diff of a 1,000-file shelf, and vcs_shelves over 50 shelves of 10 MB, each beside
// `git apply --numstat` of the same patches; prints the medians and their ratios.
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
#include "vcs/shelf/shelf_commands.h"
#include "vcs/status/commands.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

// Sets up one shelf of many small changes and many shelves of one large patch, then times reading
// each kind beside git reading the patch files. The repository sits inside the project folder, and
// the shelves are read from the project's .tarnwick folder, outside the repository. A failed call
// or a wrong count throws, while the ratios are only printed.
constexpr int kFiles = 1'000;
constexpr int kShelves = 50;
constexpr std::size_t kShelfBytes = 10u << 20;
// Few rounds, as git alone reads about 500 MB of patches in each. There is no warming call, but
// the median of three leaves out a slow first round.
constexpr int kRounds = 3;

using bench::git;
using bench::median_ms;
using bench::Scratch;
using bench::time_ms;
using bench::write;

}  // namespace

int main() {
    Scratch scratch;
    fs::path project = scratch.path() / "project";
    fs::path repo = project / "repo";
    fs::create_directories(repo);
    git(repo, {"init", "-q", "-b", "main"});
    for (int i = 0; i < kFiles; ++i) write(repo / ("f" + std::to_string(i) + ".txt"), "line one\nline two\n");
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", "files"});
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; ++i) {
        // The file shrinks from 18 to 16 bytes, so git can tell the change by size even when the
        // timestamps are equal.
        write(repo / ("f" + std::to_string(i) + ".txt"), "line one\nline 2\n");
        paths.push_back((repo / ("f" + std::to_string(i) + ".txt")).string());
    }
    vcs::VcsState state;
    state.host.window_project_root = [&](std::string_view) { return std::optional<fs::path>(project); };
    auto shelf = vcs::shelve_files(state, "bench", "wide", paths);
    if (!shelf) throw std::runtime_error(shelf.error().message());
    fs::path wide_patch = project / ".tarnwick" / "shelf" / "wide" / "shelved.patch";

    // One 10 MB patch of a single new file, imported 50 times.
    std::string big = "diff --git a/big.txt b/big.txt\nnew file mode 100644\n--- /dev/null\n+++ b/big.txt\n";
    std::string body;
    std::size_t lines = 0;
    // Stops at the first line that reaches the size, so the patch ends slightly over 10 MiB, with
    // about 150,000 lines.
    while (big.size() + body.size() < kShelfBytes) {
        body += "+" + std::string(60, 'x') + " " + std::to_string(lines) + "\n";
        ++lines;
    }
    // The hunk header must state the exact number of added lines or git rejects the patch, so it
    // is written only once the body is complete.
    big += "@@ -0,0 +1," + std::to_string(lines) + " @@\n" + body;
    for (int i = 0; i < kShelves; ++i)
        if (auto imported = vcs::window_shelf_import(state, "bench", std::nullopt, "big", big); !imported)
            throw std::runtime_error(imported.error().message());
    std::vector<std::string> numstat_all = {"apply", "--numstat"};
    // The 50 imports share one name, so their folders are found by prefix instead of by an assumed
    // name. The wide shelf does not match and stays out of git's list.
    for (const auto& entry : fs::directory_iterator(project / ".tarnwick" / "shelf"))
        if (entry.path().filename().string().starts_with("big"))
            numstat_all.push_back((entry.path() / "shelved.patch").string());

    std::vector<double> diff_ours, diff_git, list_ours, list_git;
    for (int round = 0; round < kRounds; ++round) {
        diff_ours.push_back(time_ms([&] {
            auto diffs = vcs::window_shelf_diff(state, "bench", "wide");
            // Also requires the first file's after side, so an answer that merely names the files
            // does not pass.
            if (!diffs || diffs->size() != kFiles || !diffs->front().after)
                throw std::runtime_error("wrong diff");
        }));
        // With --numstat git counts the patch's lines instead of applying it, so the working tree
        // is left alone and each round does the same work.
        diff_git.push_back(time_ms([&] { git(repo, {"apply", "--numstat", wide_patch.string()}); }));
        list_ours.push_back(time_ms([&] {
            auto listed = vcs::window_shelves(state, "bench");
            // The one extra is the wide shelf.
            if (!listed || listed->size() != kShelves + 1) throw std::runtime_error("wrong list");
        }));
        list_git.push_back(time_ms([&] { git(repo, numstat_all); }));
    }
    double a = median_ms(diff_ours), b = median_ms(diff_git), c = median_ms(list_ours),
           d = median_ms(list_git);
    std::printf("%d rounds\n", kRounds);
    std::printf("vcs_shelf_diff, %d files            median %.1f ms\n", kFiles, a);
    std::printf("git apply --numstat, same patch     median %.1f ms   ratio %.2f\n", b, a / b);
    std::printf("vcs_shelves, %d shelves of 10 MB    median %.1f ms\n", kShelves, c);
    std::printf("git apply --numstat, same patches   median %.1f ms   ratio %.2f\n", d, c / d);
    return 0;
}
